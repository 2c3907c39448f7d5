// Booleans, enumerations, commands, strings and categories.

#include <algorithm>

#include "genapi/detail/Facades.h"
#include "genapi/detail/NodeTypes.h"

namespace GenApi::detail {
namespace {

/// Gives a meaning to an integer, which it holds itself or finds in another node.
class CodedNode : public ValueNode {
public:
    using ValueNode::ValueNode;

    void Load(const Element& element) override {
        ValueNode::Load(element);
        m_code = element.Required("pValue");
    }

protected:
    EAccessMode InheritedAccess() const override { return m_code.Access(); }
    void AppendSources(std::vector<Node*>& sources) const override {
        if (m_code.Source()) {
            sources.push_back(m_code.Source());
        }
    }

    int64_t ReadCode() const { return m_code.Read().Int(); }
    void WriteCode(int64_t code, bool verify) { m_code.Write(code, verify, *this); }

private:
    Operand m_code;
};

class BooleanNode final : public CodedNode, public IBoolean {
public:
    using CodedNode::CodedNode;

    void Load(const Element& element) override {
        CodedNode::Load(element);
        if (!element.Find("Value")) {  // which is a truth value itself
            m_on = element.Constant("OnValue").value_or(m_on).Int();
            m_off = element.Constant("OffValue").value_or(m_off).Int();
        }
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
    bool GetValue(bool verify, bool ignoreCache) override { return GetNumber(verify, ignoreCache).IsTrue(); }
    void SetValue(bool value, bool verify) override { SetNumber(value, verify); }

private:
    Number OnRead() override { return ReadCode() != m_off; }
    void OnWrite(Number value, bool verify) override { WriteCode(value.IsTrue() ? m_on : m_off, verify); }
    Number OnMin() override { return 0; }
    Number OnMax() override { return 1; }

    void OnWriteText(const gcstring& text, bool verify) override {
        if (text == "true" || text == "false") {
            OnWrite(text == "true", verify);
        } else {
            CodedNode::OnWriteText(text, verify);
        }
    }

    int64_t m_on = 1;
    int64_t m_off = 0;
};

class EnumEntryNode final : public ValueNode, public IEnumEntry {
public:
    using ValueNode::ValueNode;

    void Load(const Element& element) override {
        ValueNode::Load(element);
        m_value = element.ToNumber(element.Text("Value")).Int();
        if (element.Find("Symbolic")) {
            m_symbolic = element.Text("Symbolic");
        }
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
    int64_t GetValue() const override { return m_value; }
    gcstring GetSymbolic() const override { return gcstring(m_symbolic); }

    std::string_view Symbolic() const { return m_symbolic; }
    void SetSymbolic(std::string_view symbolic) { m_symbolic = symbolic; }

private:
    Number OnRead() override { return m_value; }

    int64_t m_value = 0;
    std::string_view m_symbolic;
};

class EnumerationNode final : public CodedNode, public IEnumeration, public Container {
public:
    using CodedNode::CodedNode;

    Container* AsContainer() override { return this; }
    const char* MemberTag() const override { return "EnumEntry"; }
    void Adopt(Node& member) override {
        auto& entry = static_cast<EnumEntryNode&>(member);
        entry.SetSymbolic(entry.Name().substr(kEntryPrefix.size() + Name().size() + 1));
        entry.AddDependant(*this, Dependence::Contains);
        m_entries.push_back(&entry);
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    std::vector<IEnumEntry*> GetEntries() const override { return {m_entries.begin(), m_entries.end()}; }
    IEnumEntry* GetEntryByName(std::string_view symbolic) const override { return FindEntry(symbolic); }
    int64_t GetIntValue(bool verify, bool ignoreCache) override { return GetNumber(verify, ignoreCache).Int(); }
    void SetIntValue(int64_t value, bool verify) override { SetNumber(value, verify); }

    gcstring_vector GetSymbolics() override {
        const NodeMap::Operation operation(Map());
        gcstring_vector symbolics;
        for (const EnumEntryNode* pEntry : m_entries) {
            if (IsAvailable(pEntry->Access())) {
                symbolics.emplace_back(pEntry->Symbolic());
            }
        }
        return symbolics;
    }

private:
    EnumEntryNode* FindEntry(std::string_view symbolic) const {
        const auto found = std::ranges::find(m_entries, symbolic, &EnumEntryNode::Symbolic);
        return found == m_entries.end() ? nullptr : *found;
    }

    /// Of entries that share a value, an available one is preferred.
    const EnumEntryNode& EntryOf(int64_t value) const {
        const EnumEntryNode* pFound = nullptr;
        for (const EnumEntryNode* pEntry : m_entries) {
            if (pEntry->GetValue() == value && !(pFound && IsAvailable(pFound->Access()))) {
                pFound = pEntry;
            }
        }
        if (!pFound) {
            Fail<GenICam::OutOfRangeException>("no entry has the value " + std::to_string(value));
        }
        return *pFound;
    }

    void RequireAvailable(const EnumEntryNode& entry) const {
        if (!IsAvailable(entry.Access())) {
            Fail<GenICam::AccessException>("the entry '" + entry.GetSymbolic() + "' is not available");
        }
    }

    void Verify(Number value) override { RequireAvailable(EntryOf(value.Int())); }
    Number OnRead() override { return ReadCode(); }
    gcstring OnReadText() override { return EntryOf(ReadCode()).GetSymbolic(); }

    void OnWrite(Number value, bool verify) override {
        if (verify) {
            Verify(value);
        }
        WriteCode(value.Int(), verify);
    }

    void OnWriteText(const gcstring& text, bool verify) override {
        const EnumEntryNode* pEntry = FindEntry(text);
        if (!pEntry) {
            Fail<GenICam::InvalidArgumentException>("there is no entry '" + text + "'");
        }
        if (verify) {
            RequireAvailable(*pEntry);
        }
        WriteCode(pEntry->GetValue(), verify);
    }

    std::vector<EnumEntryNode*> m_entries;
};

class CommandNode final : public CodedNode, public ICommand {
public:
    using CodedNode::CodedNode;

    void Load(const Element& element) override {
        CodedNode::Load(element);
        m_command = element.Required("pCommandValue");
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }

    void Execute(bool verify) override {
        Map().Change([&] {
            RequireWritable();
            WriteCode(m_command.Read().Int(), verify);
            DropSourceCaches();  // the device clears the register by itself
            m_isPending = true;
        });
    }

    bool IsDone(bool /*verify*/) override {
        bool done = false;
        Map().Change([&] { done = CheckDone(); });
        return done;
    }

    void Poll(int64_t elapsed_ms) override {
        if (m_isPending && IsPollDue(elapsed_ms)) {
            CheckDone();
        }
    }

private:
    bool CheckDone() {
        DropSourceCaches();
        if (IsReadable(Access()) && ReachesDevice() && ReadCode() == m_command.Read().Int()) {
            DropSourceCaches();
            return false;
        }
        if (std::exchange(m_isPending, false)) {
            InvalidateWithSources(this);  // only now has the command had all its effects
        }
        return true;
    }

    Operand m_command;
    bool m_isPending = false;
};

class StringNode : public ValueNode {
public:
    using ValueNode::ValueNode;

    void Load(const Element& element) override {
        ValueNode::Load(element);
        m_pSource = element.Reference("pValue").Source();
        m_text = element.Text("Value");
    }

protected:
    EAccessMode InheritedAccess() const override { return m_pSource ? m_pSource->Access() : RW; }
    void AppendSources(std::vector<Node*>& sources) const override {
        if (m_pSource) {
            sources.push_back(m_pSource);
        }
    }

    gcstring OnReadText() override { return m_pSource ? m_pSource->ReadText() : m_text; }

    void OnWriteText(const gcstring& text, bool verify) override {
        if (m_pSource) {
            m_pSource->WriteText(text, verify);
        } else {
            m_text = text;
            Invalidate();
        }
    }

private:
    Node* m_pSource = nullptr;
    gcstring m_text;
};

class CategoryNode final : public ValueNode, public ICategory {
public:
    using ValueNode::ValueNode;

    void Load(const Element& element) override {
        ValueNode::Load(element);
        for (const Element::Child& child : element.Children()) {
            Node* pFeature = child.tag == "pFeature" ? element.Lookup(child.Text()) : nullptr;
            if (pFeature && pFeature->AsValue() && pFeature->AddDependant(*this, Dependence::Contains)) {
                m_features.push_back(pFeature);
            }
        }
    }

    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }

    value_vector GetFeatures() const override {
        value_vector features(m_features.size());
        std::ranges::transform(m_features, features.begin(), &Node::AsValue);
        return features;
    }

    /// Drops the sub-categories that lead back here, nest too deeply or, by being shared, multiply without measure.
    void Prune(int depth) {
        constexpr int kMaxDepth = 32;
        constexpr size_t kMaxWalkLength = 1'000'000;
        if (m_state != State::Fresh || depth > kMaxDepth) {
            return;
        }
        m_state = State::Pruning;
        m_walkLength = m_features.size();
        std::erase_if(m_features, [&](Node* pFeature) {
            if (pFeature->GetPrincipalInterfaceType() != intfICategory) {
                return false;
            }
            auto& sub = static_cast<CategoryNode&>(*pFeature);
            sub.Prune(depth + 1);
            if (sub.m_state != State::Pruned || sub.m_height > kMaxDepth ||
                m_walkLength + sub.m_walkLength > kMaxWalkLength) {
                return true;
            }
            m_height = std::max(m_height, sub.m_height + 1);
            m_walkLength += sub.m_walkLength;
            return false;
        });
        m_state = State::Pruned;
    }

private:
    enum class State { Fresh, Pruning, Pruned };

    std::vector<Node*> m_features;
    State m_state = State::Fresh;
    int m_height = 0;
    size_t m_walkLength = 0;
};

constexpr NodeType kTypes[] = {
    {"EnumEntry", Make<EnumEntryNode>},
    {"Enumeration", Make<EnumerationNode>},
    {"Boolean", Make<BooleanNode>},
    {"Command", Make<CommandNode>},
    {"String", Make<AsString<StringNode>>},
    {"Category", Make<CategoryNode>},
    {"Node", Make<Node>},
};

}  // namespace

std::span<const NodeType> DiscreteNodeTypes() {
    return kTypes;
}

std::string EntryNodeName(std::string_view enumeration, std::string_view symbolic) {
    std::string name;
    name.reserve(kEntryPrefix.size() + enumeration.size() + 1 + symbolic.size());
    name.append(kEntryPrefix).append(enumeration).append("_");
    // Some descriptions name their entries in full.
    return std::move(symbolic.starts_with(name) ? name.assign(symbolic) : name.append(symbolic));
}

void PruneIfCategory(Node* pNode) {
    if (pNode && pNode->GetPrincipalInterfaceType() == intfICategory) {
        static_cast<CategoryNode*>(pNode)->Prune(0);
    }
}

}  // namespace GenApi::detail
