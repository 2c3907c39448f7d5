// Integer and Float, and the nodes that compute by formula.

#include <algorithm>

#include "genapi/detail/Facades.h"
#include "genapi/detail/Formula.h"
#include "genapi/detail/NodeTypes.h"

namespace GenApi::detail {
namespace {

/// Holds a number or passes it on to one of several nodes.
class NumberNode : public ValueNode {
public:
    using ValueNode::ValueNode;

    void Load(const Element& element) override {
        ValueNode::Load(element);
        m_index = element.Reference("pIndex");
        // With a pIndex, the value is only the fallback for indexes that have no entry, and it may
        // be missing.
        m_value = m_index ? element.ConstantOrReference("pValueDefault") : element.Required("pValue");
        m_min = element.ConstantOrReference("pMin");
        m_max = element.ConstantOrReference("pMax");
        m_inc = element.ConstantOrReference("pInc");
        for (const Element::Child& child : element.Children()) {
            if (child.tag == "pValueCopy") {
                m_copies.push_back(&element.Need(child.Text()));
            } else if (child.tag == "ValueIndexed" || child.tag == "pValueIndexed") {
                // The leading 'p' tells a node's name from a literal number.
                const bool isReference = child.tag.starts_with('p');
                m_indexed.emplace_back(
                    element.ToNumber(child.Attribute("Index")).Int(),
                    isReference ? Operand(element.Need(child.Text())) : Operand(element.ToNumber(child.Text())));
            }
        }
    }

protected:
    EAccessMode InheritedAccess() const override {
        // Current reads the index to pick a value, so this has to be settled before it is called.
        if (!m_index.IsReadable()) {
            return Combine(m_index.Access(), NA);
        }
        const Operand& value = Current(*this);
        // That one of several values is not implemented says nothing about the others.
        return !value || (m_index && value.Access() == NI) ? NA : value.Access();
    }

    // Lists the targets of every indexed entry, not just of the selected one, so the result does
    // not depend on the index and needs no read of it.
    void AppendSources(std::vector<Node*>& sources) const override {
        if (m_value.Source()) {
            sources.push_back(m_value.Source());
        }
        for (const auto& [index, value] : m_indexed) {
            if (value.Source()) {
                sources.push_back(value.Source());
            }
        }
    }

    Number OnRead() override { return Current(*this).Read(); }

    void OnWrite(Number value, bool verify) override {
        // The selected value is written first; if that throws, no copy has been touched. A copy
        // that throws leaves the earlier writes in place.
        Current(*this).Write(value, verify, *this);
        for (Node* pCopy : m_copies) {
            pCopy->Write(value, verify);
        }
    }

    // A limit given by the node itself wins, then that of the node currently selected. A constant
    // has no source, so the ValueNode default applies, or an increment of 1.
    Number OnMin() override { return m_min ? m_min.Read() : Source() ? Source()->Min() : ValueNode::OnMin(); }
    Number OnMax() override { return m_max ? m_max.Read() : Source() ? Source()->Max() : ValueNode::OnMax(); }
    int64_t OnInc() override { return m_inc ? m_inc.Read().Int() : Source() ? Source()->Inc() : 1; }
    ERepresentation OnRepresentation() override {
        // Asks the plain or default value, not the selected one, so the representation stays the
        // same when the index changes.
        return m_value.Source() ? m_value.Source()->Representation() : PureNumber;
    }

private:
    // Picks the operand that reads, writes and limits go to. The first entry with the wanted index
    // wins if there are duplicates. With entries for 1 and 3, an index of 2 yields m_value, which
    // may be empty. The template serves const and non-const callers, and the double parentheses in
    // decltype make the result a reference, so OnWrite reaches the stored operand.
    template <class Self>
    static auto Current(Self& self) -> decltype((self.m_value)) {
        if (self.m_index) {
            const int64_t wanted = self.m_index.Read().Int();
            for (auto& [index, value] : self.m_indexed) {
                if (index == wanted) {
                    return value;
                }
            }
        }
        return self.m_value;
    }

    Node* Source() const { return Current(*this).Source(); }

    Operand m_value;  // with an index: the default
    Operand m_index;
    std::vector<std::pair<int64_t, Operand>> m_indexed;
    std::vector<Node*> m_copies;
    Operand m_min;
    Operand m_max;
    Operand m_inc;
};

/// The variables, constants and sub-expressions that the formulas of one node share.
class FormulaNode : public ValueNode {
public:
    using ValueNode::ValueNode;

    // Works in two passes. The first records all symbols and reserves an empty formula for each
    // Expression; the second compiles them. An expression can therefore use a name that is defined
    // further down.
    void Load(const Element& element) override {
        ValueNode::Load(element);
        for (const Element::Child& child : element.Children()) {
            if (child.tag == "pVariable") {
                const std::string_view name = child.Attribute("Name");
                m_symbols.push_back({name, Operand(element.Need(child.Text())), AspectOf(name)});
            } else if (child.tag == "Constant") {
                m_symbols.push_back({child.Attribute("Name"), Operand(element.ToNumber(child.Text()))});
            } else if (child.tag == "Expression") {
                // The size before emplace_back is the position of the formula about to be
                // reserved: 0 for the first Expression, 1 for the second. The second pass counts
                // `next` in the same order, so both agree.
                m_symbols.push_back({.name = child.Attribute("Name"), .expression = m_expressions.size()});
                m_expressions.emplace_back();
            }
        }
        size_t next = 0;
        for (const Element::Child& child : element.Children()) {
            if (child.tag == "Expression") {
                m_expressions[next++] = Compile(child.Text());
            }
        }
    }

protected:
    // Binds names through m_symbols, so the symbols have to be loaded first; derived classes call
    // FormulaNode::Load before compiling their own formulas. A faulty formula is reported as a
    // PropertyException.
    Formula Compile(std::string_view text) {
        try {
            return {text, [this](std::string_view name) { return Bind(name); }};
        } catch (const FormulaError& e) {
            throw GenICam::PropertyException(e.what());
        }
    }

    /// `argument` is the value of TO and FROM.
    Number Evaluate(const Formula& formula, Arithmetic arithmetic, Number argument = 0) const {
        try {
            return formula.Evaluate(arithmetic, [&](size_t symbol) {
                // Symbol numbers are one higher than positions in m_symbols, because 0 stands for
                // the argument: symbol 3 is m_symbols[2].
                return symbol == kArgument ? argument : ValueOf(m_symbols[symbol - 1], arithmetic, argument);
            });
        } catch (const FormulaError& e) {
            Fail<GenICam::RuntimeException>(e.what());
        }
    }

    Arithmetic OwnArithmetic() const { return IsIntegral() ? Arithmetic::Integer : Arithmetic::Float; }

    /// A variable that cannot be read matters only when the formula comes to it.
    bool CanEvaluate(const std::function<void()>& evaluate) const {
        // With all operands readable the trial evaluation is saved. Otherwise the formula is run
        // and its result dropped, to see whether it reaches an unreadable one. Failures other than
        // an AccessException are passed on to the caller.
        if (std::ranges::all_of(m_symbols, [](const Symbol& symbol) { return symbol.operand.IsReadable(); })) {
            return true;
        }
        try {
            evaluate();
            return true;
        } catch (const GenICam::AccessException&) {
            return false;
        }
    }

    // Where this is false, TO and FROM are looked up like any other name.
    virtual bool HasArgument() const { return false; }

private:
    /// What a name such as "W.Max" asks of its node.
    enum class Aspect { Value, Min, Max, Inc };

    // Either the operand is set, and `aspect` says what to ask of it, or it is empty and
    // `expression` is a position in m_expressions.
    struct Symbol {
        std::string_view name;
        Operand operand;  // empty for an expression
        Aspect aspect = Aspect::Value;
        size_t expression = 0;
    };

    static constexpr size_t kArgument = 0;  // the symbols follow

    static Aspect AspectOf(std::string_view name) {
        if (name.ends_with(".Min")) {
            return Aspect::Min;
        }
        if (name.ends_with(".Max")) {
            return Aspect::Max;
        }
        return name.ends_with(".Inc") ? Aspect::Inc : Aspect::Value;
    }

    // Turns a name in a formula into its symbol number, or nothing if the name is unknown. Symbols
    // are only ever appended, so numbers already built into compiled formulas stay valid.
    std::optional<size_t> Bind(std::string_view name) {
        if (HasArgument() && (name == "TO" || name == "FROM")) {
            return kArgument;
        }
        if (const auto found = std::ranges::find(m_symbols, name, &Symbol::name); found != m_symbols.end()) {
            return found - m_symbols.begin() + 1;
        }
        const auto derived = Derive(name);
        if (!derived) {
            return std::nullopt;
        }
        // Stored under its full name, so the next use of "V.Max" is found above and adds no second
        // symbol. The size after appending is the new symbol's number, given that numbers start at
        // 1.
        m_symbols.push_back(*derived);
        return m_symbols.size();
    }

    /// "V.Value", "V.Min", "V.Max", "V.Inc" or "V.Entry.<name>" of a variable V.
    std::optional<Symbol> Derive(std::string_view name) const {
        constexpr std::string_view kEntry = ".Entry.";
        // "V.Entry.Off" splits into "V" and ".Entry.Off". A name without a dot is taken whole,
        // leaves an empty suffix and ends in nullopt.
        const std::string_view variable = name.substr(0, name.find('.'));
        const std::string_view suffix = name.substr(variable.size());
        const auto found = std::ranges::find(m_symbols, variable, &Symbol::name);
        Node* pNode = found == m_symbols.end() ? nullptr : found->operand.Source();
        if (pNode && suffix.starts_with(kEntry)) {
            // The entry is looked up by the name of the enumeration node, not by that of the
            // variable: if V refers to a node "Mode", ".Entry.Off" leads to "EnumEntry_Mode_Off".
            Node* pEntry = Map().Find(EntryNodeName(pNode->Name(), suffix.substr(kEntry.size())));
            return pEntry ? std::optional(Symbol{name, Operand(*pEntry)}) : std::nullopt;
        }
        if (pNode && (suffix == ".Value" || AspectOf(suffix) != Aspect::Value)) {
            return Symbol{name, found->operand, AspectOf(suffix)};
        }
        return std::nullopt;
    }

    Number ValueOf(const Symbol& symbol, Arithmetic arithmetic, Number argument) const {
        if (!symbol.operand) {
            // Expressions may refer to each other in a circle. The step has to last through the
            // nested evaluation so that such a circle runs into the depth limit instead of
            // exhausting the stack. The argument is passed along, so TO and FROM work in
            // sub-expressions too.
            const NodeMap::Step step(*this);
            return Evaluate(m_expressions[symbol.expression], arithmetic, argument);
        }
        // An aspect other than Value is set only for operands made from a node, so Source() is not
        // null in these cases.
        switch (symbol.aspect) {
        case Aspect::Min:
            return symbol.operand.Source()->Min();
        case Aspect::Max:
            return symbol.operand.Source()->Max();
        case Aspect::Inc:
            return symbol.operand.Source()->Inc();
        default:
            return symbol.operand.Read();
        }
    }

    std::vector<Symbol> m_symbols;
    std::vector<Formula> m_expressions;
};

// Computes a value from other nodes. It reports RO at best, and NA when the formula comes to
// something unreadable.
class SwissKnifeNode : public FormulaNode {
public:
    using FormulaNode::FormulaNode;

    void Load(const Element& element) override {
        FormulaNode::Load(element);
        m_formula = Compile(element.Text("Formula"));
    }

protected:
    EAccessMode InheritedAccess() const override {
        return CanEvaluate([this] { Evaluate(m_formula, OwnArithmetic()); }) ? RO : NA;
    }
    Number OnRead() override { return Evaluate(m_formula, OwnArithmetic()); }

private:
    Formula m_formula;
};

// Shows another node's raw value in converted form: FormulaFrom is applied on reading and to the
// limits, FormulaTo on writing.
class ConverterNode : public FormulaNode {
public:
    using FormulaNode::FormulaNode;

    void Load(const Element& element) override {
        static constexpr Keyword<Slope> kSlopes[] = {
            {"Increasing", Slope::Increasing}, {"Decreasing", Slope::Decreasing}, {"Varying", Slope::Varying}};
        FormulaNode::Load(element);
        m_pRaw = &element.Need(element.Text("pValue"));
        m_slope = element.Choice("Slope", kSlopes, Slope::Automatic);
        m_toRaw = Compile(element.Text("FormulaTo"));
        m_fromRaw = Compile(element.Text("FormulaFrom"));
    }

protected:
    bool HasArgument() const override { return true; }

    EAccessMode InheritedAccess() const override {
        const EAccessMode mode = m_pRaw->Access();
        // A raw node that cannot be read keeps its mode without a trial, since the trial would
        // have to read it. A readable one drops to NA, even for writing, when FormulaFrom needs
        // something unreadable.
        return !IsReadable(mode) || CanEvaluate([this] { FromRaw(m_pRaw->Read()); }) ? mode : NA;
    }

    void AppendSources(std::vector<Node*>& sources) const override {
        if (m_pRaw) {  // a broken converter has none, and can still be invalidated
            sources.push_back(m_pRaw);
        }
    }

    Number OnRead() override { return FromRaw(m_pRaw->Read()); }

    void OnWrite(Number value, bool verify) override {
        m_pRaw->Write(Evaluate(m_toRaw, OwnArithmetic(), value), verify);
    }

    Number OnMin() override { return Limits().first; }
    Number OnMax() override { return Limits().second; }

private:
    enum class Slope { Automatic, Increasing, Decreasing, Varying };

    Number FromRaw(Number raw) const { return Evaluate(m_fromRaw, OwnArithmetic(), raw); }

    std::pair<Number, Number> Limits() {
        // A formula that rises and falls may have its extremes between the raw limits, so
        // converting the two ends would prove nothing.
        if (m_slope == Slope::Varying) {
            return {FormulaNode::OnMin(), FormulaNode::OnMax()};
        }
        const Number atMin = ConvertLimit(m_pRaw->Min(), 1);
        const Number atMax = ConvertLimit(m_pRaw->Max(), -1);
        // With raw values from 1 to 10 and a formula of 100 / raw, the ends give 100 and 10.
        // Automatic sees that the second is smaller and returns 10 to 100. An explicit Increasing
        // keeps the order without comparing.
        const bool decreasing = m_slope == Slope::Decreasing || (m_slope == Slope::Automatic && atMax < atMin);
        return decreasing ? std::pair(atMax, atMin) : std::pair(atMin, atMax);
    }

    /// Where the formula has no value at the limit itself (a rate as 1 / period), the next raw value inwards counts.
    Number ConvertLimit(Number raw, int inwards) {
        try {
            const Number limit = ConvertSaturating(raw);
            // ConvertSaturating turns infinity into kMaxFloat, so a result of that size signals a
            // pole, unless the raw limit was itself huge. For 1 / raw with a minimum of 0 and an
            // increment of 1, the value at 1 is used instead.
            if (std::abs(limit.Float()) < kMaxFloat || IsHuge(raw)) {
                return limit;
            }
        } catch (const GenICam::RuntimeException&) {  // comes again below, unless the limit was its cause
        }
        if (!m_pRaw->IsIntegral()) {
            // The smallest normal double moves a limit of 0 off the pole; added to a limit such as
            // 5 it is lost in rounding.
            return ConvertSaturating(raw.Float() + inwards * std::numeric_limits<double>::min());
        }
        // At least 1, so that an increment of zero or less cannot leave the value in place or move
        // it outwards.
        const double step = static_cast<double>(std::max<int64_t>(m_pRaw->Inc(), 1));
        return ConvertSaturating(Number(raw.Float() + inwards * step).Int());
    }

    /// Such a limit means "none", and would wrap in integer arithmetic.
    static bool IsHuge(Number raw) { return std::abs(raw.Float()) > 0x1p53; }

    Number ConvertSaturating(Number raw) const {
        // Doubling a raw maximum of 2^63 - 1 would wrap to -2 as an integer; as a double it
        // becomes about 1.8e19, which Number::Int later cuts to kMaxInteger.
        const Number result = IsHuge(raw) ? Evaluate(m_fromRaw, Arithmetic::Float, raw) : FromRaw(raw);
        return result.IsFloat() ? Number(std::clamp(result.Float(), -kMaxFloat, kMaxFloat)) : result;
    }

    Node* m_pRaw = nullptr;
    Slope m_slope = Slope::Automatic;
    Formula m_toRaw;
    Formula m_fromRaw;
};

// Each implementation appears twice. IsIntegral then decides in OwnArithmetic whether formulas are
// computed with integers or doubles.
constexpr NodeType kTypes[] = {
    {"Integer", Make<AsInteger<NumberNode>>},           {"Float", Make<AsFloat<NumberNode>>},
    {"IntSwissKnife", Make<AsInteger<SwissKnifeNode>>}, {"SwissKnife", Make<AsFloat<SwissKnifeNode>>},
    {"IntConverter", Make<AsInteger<ConverterNode>>},   {"Converter", Make<AsFloat<ConverterNode>>},
};

}  // namespace

std::span<const NodeType> NumericNodeTypes() {
    return kTypes;
}

}  // namespace GenApi::detail
