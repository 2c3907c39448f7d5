/*
 * Carries out what nodes have in common: access modes, checked reading and writing, and the
 * spreading of changes. A public call enters an operation of the map, and the internal functions
 * then check the access mode before they hand over to the virtual On... functions of the node's
 * type. Loading records in each node who depends on it; a change follows these records, drops
 * caches, queues callbacks and starts a new epoch, which outdates the remembered access modes.
 * Walks over the graph mark the nodes they have visited with a fresh number from the map, so
 * cycles end and nothing needs resetting.
 */
#include "genapi/detail/Node.h"

#include <algorithm>
#include <log4cpp/Category.hh>
#include <utility>

#include "genapi/Log.h"
#include "genapi/detail/Element.h"
#include "genapi/detail/NodeMap.h"

namespace GenApi::detail {
namespace {

constexpr Keyword<EVisibility> kVisibilities[] = {
    {"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};

/// A condition that cannot be read does not hold.
bool Holds(Node& condition) {
    // The order matters: Read throws on a node that is not readable.
    return IsReadable(condition.Access()) && condition.Read().IsTrue();
}

}  // namespace

EAccessMode Operand::Access() const {
    // Without a node there is nothing to restrict access, and RW leaves the other mode unchanged
    // in Combine.
    return m_pNode ? m_pNode->Access() : RW;
}

Number Operand::Read() const {
    return m_pNode ? m_pNode->Read() : m_constant;
}

void Operand::Write(Number value, bool verify, Node& owner) {
    if (m_pNode) {
        m_pNode->Write(value, verify);
    } else {
        // A constant has no node to announce the change, so the owner and its dependants are
        // invalidated instead.
        m_constant = value;
        owner.Invalidate();
    }
}

// Relies on the modes being ordered from strict to lenient, so RW with RO gives RO. RO with WO is
// the exception: neither reading nor writing is left, so the result is NA and not the smaller of
// the two.
EAccessMode Combine(EAccessMode a, EAccessMode b) {
    const bool exclusive = (a == RO && b == WO) || (a == WO && b == RO);
    return exclusive ? NA : std::min(a, b);
}

void Node::Load(const Element& element) {
    m_displayName = element.Text("DisplayName");
    m_toolTip = element.Text("ToolTip");
    m_description = element.Text("Description");
    m_visibility = element.Choice("Visibility", kVisibilities, Beginner);
    m_imposedAccess = element.AccessMode("ImposedAccessMode", RW);
    // These three stay null when absent, which WorkOutAccess takes as implemented, available and
    // not locked.
    m_pIsImplemented = element.Reference("pIsImplemented").Source();
    m_pIsAvailable = element.Reference("pIsAvailable").Source();
    m_pIsLocked = element.Reference("pIsLocked").Source();
    m_pollingTime_ms = element.Constant("PollingTime").value_or(0).Int();
    if (m_pollingTime_ms > 0) {
        m_map.AddPolled(*this);
    }
    LoadRelations(element);
}

/// A node works without these, so a name that leads nowhere is passed over.
void Node::LoadRelations(const Element& element) {
    for (const Element::Child& child : element.Children()) {
        if (child.tag == "pInvalidator") {
            if (Node* pInvalidator = element.Lookup(child.Text())) {
                // The entry goes into the invalidator's list, since changes spread from a node to
                // its dependants.
                pInvalidator->AddDependant(*this, Dependence::Invalidated);
            }
        } else if (child.tag == "pSelected") {
            Node* pSelected = element.Lookup(child.Text());
            // Looking at the last entry is enough to catch a repeated name: only the selector
            // being loaded adds itself here, so its entries would be adjacent.
            if (pSelected && pSelected->AsValue() && AsValue() &&
                (pSelected->m_selecting.empty() || pSelected->m_selecting.back() != AsValue())) {
                m_selected.push_back(pSelected->AsValue());
                pSelected->m_selecting.push_back(AsValue());
                // A change of the selector may put another value behind the selected feature, so
                // that must be read again from the device.
                AddDependant(*pSelected, Dependence::Invalidated);
            }
        }
    }
}

bool Node::AddDependant(Node& node, Dependence dependence) {
    const Dependant dependant{&node, dependence};
    if (!m_dependants.empty() && m_dependants.back() == dependant) {
        return false;
    }
    m_dependants.push_back(dependant);
    return true;
}

// Follows only `Needs`, so a category outlives a broken feature. A node that already has a fault
// keeps it and is not entered again, which also ends cycles. If B needs A and C needs B, breaking
// A gives all three the reason of A, and the warning names B and C as lost.
void Node::MarkBroken(const gcstring& reason) {
    const std::string_view fault = m_map.Keep("'" + GetName() + "' is faulty: " + reason);
    std::string lost;  // the nodes that stop working with it: a feature that vanishes for this reason is named
    for (std::vector<Node*> pending{this}; !pending.empty();) {
        Node& node = *pending.back();
        pending.pop_back();
        if (node.m_fault.empty()) {
            node.m_fault = fault;
            if (&node != this) {
                lost.append(lost.empty() ? "" : ", ").append(node.m_name);
            }
            for (const Dependant& dependant : node.m_dependants) {
                if (dependant.dependence == Dependence::Needs) {
                    pending.push_back(dependant.pNode);
                }
            }
        }
    }
    GenICam::CLog::GetLogger("GenApi.Loader")
        .warn(std::string(fault) + (lost.empty() ? "" : "; not implemented, as they need it: " + lost));
}

node_vector Node::GetParents() const {
    node_vector parents;
    for (const Dependant& dependant : m_dependants) {
        // An invalidator's dependants are neither its users nor its containers, so they are no
        // parents.
        if (dependant.dependence != Dependence::Invalidated) {
            parents.push_back(dependant.pNode);
        }
    }
    return parents;
}

CallbackHandleType Node::RegisterCallback(CNodeCallback callback) {
    const NodeMap::Operation operation(m_map);
    return m_callbacks.emplace_back(std::make_shared<Callback>(m_map.NewMark(), this, std::move(callback)))->handle;
}

// False for a handle that is unknown or already removed. The callback may still be shared
// elsewhere after it leaves this list, so its flag is cleared as well.
bool Node::DeregisterCallback(CallbackHandleType handle) {
    const NodeMap::Operation operation(m_map);
    const auto found = std::ranges::find(m_callbacks, handle, &Callback::handle);
    if (found == m_callbacks.end()) {
        return false;
    }
    (*found)->isRegistered = false;
    m_callbacks.erase(found);
    return true;
}

EAccessMode Node::GetAccessMode() const {
    const NodeMap::Operation operation(m_map);
    return Access();
}

// Worked out at most once per epoch, unless that fails. The epoch is noted before the work starts,
// so that a question on the way gets the provisional RW instead of recursing.
EAccessMode Node::Access() const {
    if (m_accessEpoch != m_map.Epoch()) {
        const NodeMap::Step step(*this);
        // A feature may well be locked by a formula over its own value: asked again on the way, it is accessible.
        m_access = RW;
        m_accessEpoch = m_map.Epoch();
        try {
            m_access = WorkOutAccess();
        } catch (...) {
            // Otherwise the provisional RW would pass for the result until the next epoch.
            m_accessEpoch = 0;
            throw;
        }
    }
    return m_access;
}

// The checks go from the strongest to the weakest, and the first that fails decides. The lock is
// read only if the mode allows writing: it turns RW into RO, and WO into NA.
EAccessMode Node::WorkOutAccess() const {
    if (!m_fault.empty() || (m_pIsImplemented && !Holds(*m_pIsImplemented))) {
        return NI;
    }
    if (m_pIsAvailable && !Holds(*m_pIsAvailable)) {
        return NA;
    }
    const EAccessMode mode = Combine(InheritedAccess(), m_imposedAccess);
    return IsWritable(mode) && m_pIsLocked && Holds(*m_pIsLocked) ? Combine(mode, RO) : mode;
}

void Node::Require(bool allowed, const char* refusal) const {
    if (!allowed) {
        Fail<GenICam::AccessException>(m_fault.empty() ? refusal : gcstring(refusal) + ", as " + gcstring(m_fault));
    }
}

// The step comes before the access check, so the guard against endless references covers that as
// well.
Number Node::Read() {
    const NodeMap::Step step(*this);
    RequireReadable();
    return OnRead();
}

void Node::Write(Number value, bool verify) {
    const NodeMap::Step step(*this);
    RequireWritable();
    OnWrite(value, verify);
}

gcstring Node::ReadText() {
    const NodeMap::Step step(*this);
    RequireReadable();
    return OnReadText();
}

void Node::WriteText(const gcstring& text, bool verify) {
    const NodeMap::Step step(*this);
    RequireWritable();
    OnWriteText(text, verify);
}

Number Node::Min() {
    const NodeMap::Step step(*this);
    // Limits can be asked for whatever the access mode; only a fault refuses them.
    Require(m_fault.empty(), "not implemented");
    return OnMin();
}

Number Node::Max() {
    const NodeMap::Step step(*this);
    Require(m_fault.empty(), "not implemented");
    return OnMax();
}

int64_t Node::Inc() {
    const NodeMap::Step step(*this);
    Require(m_fault.empty(), "not implemented");
    return OnInc();
}

ERepresentation Node::Representation() {
    const NodeMap::Step step(*this);
    // Does not throw for a broken node, unlike the limits.
    return m_fault.empty() ? OnRepresentation() : PureNumber;
}

Number Node::OnRead() {
    Fail<GenICam::PropertyException>("has no numeric value");
}

void Node::OnWrite(Number /*value*/, bool /*verify*/) {
    Fail<GenICam::PropertyException>("has no numeric value");
}

gcstring Node::OnReadText() {
    // A type with a numeric value gets its text from this and need only override OnRead.
    return OnRead().Text();
}

void Node::OnWriteText(const gcstring& text, bool verify) {
    const auto number = Number::Parse(text);
    // A floating-point number is refused for an integer node, not rounded.
    if (!number || (IsIntegral() && number->IsFloat())) {
        Fail<GenICam::InvalidArgumentException>("'" + text + "' is not a value of this node");
    }
    OnWrite(*number, verify);
}

// Gives this node first, then its sources at any depth. The list grows during the loop, hence the
// index instead of an iterator. A node may be listed twice but is asked for its sources once, so
// callers must tolerate duplicates.
std::vector<Node*> Node::WithSources() {
    const uint64_t mark = m_map.NewMark();
    std::vector<Node*> nodes{this};
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (std::exchange(nodes[i]->m_sourceMark, mark) != mark) {
            nodes[i]->AppendSources(nodes);
        }
    }
    return nodes;
}

bool Node::ReachesDevice() {
    return std::ranges::any_of(WithSources(), [](const Node* pNode) { return pNode->IsRegister(); });
}

// Calls no callbacks, unlike InvalidateWithSources. The new epoch is needed because access modes
// may rest on values from the dropped caches.
void Node::DropSourceCaches() {
    for (Node* pNode : WithSources()) {
        pNode->DropCache();
    }
    m_map.NewEpoch();
}

// Visits each node once, by m_spreadMark. Users and containers are simply queued; a node changed
// by the device is queued with all its sources, as the stale value sits in a register below it. If
// A invalidates B and B reads register R, then B, R and all users of R are reached. `pSilent`
// keeps its cache and its callbacks stay quiet, but its dependants are still visited.
void Node::Spread(std::vector<Node*> pending, const Node* pSilent) {
    const uint64_t mark = m_map.NewMark();
    std::vector<Node*> changedByDevice;
    for (size_t i = 0; i < pending.size(); ++i) {
        Node& node = *pending[i];
        if (std::exchange(node.m_spreadMark, mark) == mark) {
            continue;
        }
        if (&node != pSilent) {
            node.InvalidateAlone();
        }
        for (const Dependant& dependant : node.m_dependants) {
            (dependant.dependence == Dependence::Invalidated ? changedByDevice : pending).push_back(dependant.pNode);
        }
        while (!changedByDevice.empty()) {
            Node* pChanged = changedByDevice.back();
            changedByDevice.pop_back();
            if (std::exchange(pChanged->m_sourceMark, mark) != mark) {
                pending.push_back(pChanged);
                pChanged->AppendSources(changedByDevice);
            }
        }
    }
    m_map.NewEpoch();
}

void Node::InvalidateAlone() {
    DropCache();
    // The cache is dropped every time, but the callbacks are queued only once per operation,
    // however often the node is reached.
    if (std::exchange(m_queuedMark, m_map.OperationMark()) != m_map.OperationMark()) {
        m_map.Queue(m_callbacks);
    }
}

// Compares with the time that is left, so a huge `elapsed_ms` cannot overflow a sum. With a
// polling time of 1000 and calls of 400, the third is due, as 400 exceeds the remaining 200; the
// surplus is not carried over. Negative times count as zero.
bool Node::IsPollDue(int64_t elapsed_ms) {
    const bool due = elapsed_ms >= m_pollingTime_ms - m_sincePoll_ms;
    m_sincePoll_ms = due ? 0 : m_sincePoll_ms + std::max<int64_t>(elapsed_ms, 0);
    return due;
}

void Node::Poll(int64_t elapsed_ms) {
    if (IsPollDue(elapsed_ms)) {
        // Reads nothing itself: the value is fetched when it is next asked for.
        InvalidateWithSources();
    }
}

gcstring ValueNode::ToString(bool verify, bool ignoreCache) {
    const NodeMap::Operation operation(Map());
    const EInterfaceType type = GetPrincipalInterfaceType();
    if (ignoreCache) {
        DropSourceCaches();
    }
    // Other types may have no numeric value, and Read would throw for them.
    if (verify && (type == intfIInteger || type == intfIFloat || type == intfIEnumeration)) {
        Verify(Read());
    }
    return ReadText();
}

void ValueNode::FromString(const gcstring& text, bool verify) {
    Map().Change([&] { WriteText(text, verify); });
}

// Caches are dropped before the read, or it could return the old value. A value that Verify
// refuses is thrown out, not returned.
Number ValueNode::GetNumber(bool verify, bool ignoreCache) {
    const NodeMap::Operation operation(Map());
    if (ignoreCache) {
        DropSourceCaches();
    }
    const Number value = Read();
    if (verify) {
        Verify(value);
    }
    return value;
}

// The check is left to the node's OnWrite, which receives `verify`.
void ValueNode::SetNumber(Number value, bool verify) {
    Map().Change([&] { Write(value, verify); });
}

}  // namespace GenApi::detail
