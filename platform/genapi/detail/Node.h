// What all nodes share.
//
// The public operations take the map's lock and go on with the internal ones (Access, Read, Write and so on), through
// which nodes also reach each other. Only registers cache; all other values are worked out when they are asked for.
#pragma once

#include <atomic>
#include <memory>

#include "genapi/Interfaces.h"
#include "genapi/detail/Number.h"

namespace GenApi::detail {

class Container;
class Element;
class Node;
class NodeMap;

/// A constant, a reference to a node, or nothing.
class Operand {
public:
    Operand() = default;
    explicit Operand(Number constant) : m_constant(constant), m_isSet(true) {}
    explicit Operand(Node& node) : m_pNode(&node), m_isSet(true) {}

    explicit operator bool() const { return m_isSet; }
    Node* Source() const { return m_pNode; }

    EAccessMode Access() const;
    bool IsReadable() const { return GenApi::IsReadable(Access()); }
    Number Read() const;
    /// A constant serves as the variable of `owner`.
    void Write(Number value, bool verify, Node& owner);

private:
    Node* m_pNode = nullptr;
    Number m_constant;
    bool m_isSet = false;
};

/// Why a change of one node concerns another.
enum class Dependence {
    Needs,        ///< it takes its value, limits, address or access mode from it
    Contains,     ///< it is its category or enumeration
    Invalidated,  ///< the device changes it behind the scenes, so the register under it must be read again
};

struct Callback {
    CallbackHandleType handle;
    Node* pNode;
    CNodeCallback function;
    std::atomic<bool> isRegistered = true;
};

/// The stricter of two access modes.
EAccessMode Combine(EAccessMode a, EAccessMode b);

class Node : public virtual INode {
public:
    /// `name`, like every text that is loaded, lives in the map.
    Node(NodeMap& map, std::string_view name) : m_map(map), m_name(name) {}

    EAccessMode GetAccessMode() const override;
    bool IsSelector() const override { return !m_selected.empty(); }
    value_vector GetSelectedFeatures() const override { return m_selected; }
    value_vector GetSelectingFeatures() const override { return m_selecting; }
    gcstring GetName() const override { return gcstring(m_name); }
    gcstring GetDisplayName() const override { return gcstring(m_displayName.empty() ? m_name : m_displayName); }
    gcstring GetToolTip() const override { return gcstring(m_toolTip); }
    gcstring GetDescription() const override { return gcstring(m_description); }
    EVisibility GetVisibility() const override { return m_visibility; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
    node_vector GetParents() const override;
    CallbackHandleType RegisterCallback(CNodeCallback callback) override;
    bool DeregisterCallback(CallbackHandleType handle) override;

    /// Runs once, when all nodes of the map exist.
    virtual void Load(const Element& element);
    /// False when that merely repeats the last entry, as it does when a node names this one twice.
    bool AddDependant(Node& node, Dependence dependence);
    /// Makes this node, and all that need it, "not implemented".
    void MarkBroken(const gcstring& reason);

    NodeMap& Map() const { return m_map; }
    std::string_view Name() const { return m_name; }
    virtual IValue* AsValue() { return nullptr; }
    virtual Container* AsContainer() { return nullptr; }
    EAccessMode Access() const;

    // These check the access mode and guard against endless references.
    Number Read();
    void Write(Number value, bool verify);
    gcstring ReadText();
    void WriteText(const gcstring& text, bool verify);
    Number Min();
    Number Max();
    int64_t Inc();
    ERepresentation Representation();

    /// Whether the value is an integer.
    virtual bool IsIntegral() const { return true; }
    /// Whether the value ends up in a register.
    bool ReachesDevice();
    /// Drops the caches of this node and of all that depend on it, and queues their callbacks.
    void Invalidate() { Spread({this}, nullptr); }
    /// The same, after the device has changed the value by itself. The callbacks of `pSilent` are not called.
    void InvalidateWithSources(const Node* pSilent = nullptr) { Spread(WithSources(), pSilent); }
    /// Drops this node's cache and queues its callbacks.
    void InvalidateAlone();
    virtual void Poll(int64_t elapsed_ms);

    template <class Exception>
    [[noreturn]] void Fail(const gcstring& reason, std::source_location where = std::source_location::current()) const {
        throw Exception("Node '" + gcstring(m_name) + "': " + reason, where);
    }

protected:
    /// The access mode that follows from the nodes and ports which hold the value.
    virtual EAccessMode InheritedAccess() const { return RO; }
    /// Appends the nodes that hold this one's value.
    virtual void AppendSources(std::vector<Node*>& /*sources*/) const {}
    virtual bool IsRegister() const { return false; }
    virtual void DropCache() {}

    virtual Number OnRead();
    virtual void OnWrite(Number value, bool verify);
    virtual gcstring OnReadText();
    virtual void OnWriteText(const gcstring& text, bool verify);
    virtual Number OnMin() { return IsIntegral() ? Number(kMinInteger) : Number(-kMaxFloat); }
    virtual Number OnMax() { return IsIntegral() ? Number(kMaxInteger) : Number(kMaxFloat); }
    virtual int64_t OnInc() { return 1; }
    virtual ERepresentation OnRepresentation() { return PureNumber; }

    void RequireReadable() const { Require(IsReadable(Access()), "not readable"); }
    void RequireWritable() const { Require(IsWritable(Access()), "not writable"); }
    void DropSourceCaches();
    bool IsPollDue(int64_t elapsed_ms);

private:
    struct Dependant {
        Node* pNode;
        Dependence dependence;
        bool operator==(const Dependant&) const = default;
    };

    void LoadRelations(const Element& element);
    EAccessMode WorkOutAccess() const;
    void Require(bool allowed, const char* refusal) const;
    std::vector<Node*> WithSources();
    void Spread(std::vector<Node*> pending, const Node* pSilent);

    NodeMap& m_map;
    std::string_view m_name;
    std::string_view m_displayName;
    std::string_view m_toolTip;
    std::string_view m_description;
    std::string_view m_fault;  // why the node is broken
    EVisibility m_visibility = Beginner;
    EAccessMode m_imposedAccess = RW;
    Node* m_pIsImplemented = nullptr;
    Node* m_pIsAvailable = nullptr;
    Node* m_pIsLocked = nullptr;
    int64_t m_pollingTime_ms = 0;
    std::vector<Dependant> m_dependants;
    value_vector m_selected;
    value_vector m_selecting;

    // Guarded by the map's lock.
    std::vector<std::shared_ptr<Callback>> m_callbacks;
    int64_t m_sincePoll_ms = 0;
    mutable EAccessMode m_access = RW;
    mutable uint64_t m_accessEpoch = 0;  // m_access holds while this is the map's epoch
    uint64_t m_spreadMark = 0;           // these three: the walk or operation that last came by
    uint64_t m_sourceMark = 0;
    uint64_t m_queuedMark = 0;
};

/// A node with a value, which can be read and written as text.
class ValueNode : public Node, public virtual IValue {
public:
    using Node::Node;

    IValue* AsValue() override { return this; }
    gcstring ToString(bool verify, bool ignoreCache) override;
    void FromString(const gcstring& text, bool verify) override;

protected:
    // The locked entries behind the typed interfaces.
    Number GetNumber(bool verify, bool ignoreCache);
    void SetNumber(Number value, bool verify);

    /// Throws unless the node may have this value.
    virtual void Verify(Number /*value*/) {}
};

}  // namespace GenApi::detail
