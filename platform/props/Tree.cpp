#include "props/Tree.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace kq::props {
namespace {

constexpr std::size_t kListItself = 0xFFFF;  // the position that a list id has; entries lie below it
constexpr std::size_t kMaxLists = 0xFFFF;    // the last index would collide with kInvalidHandle
// So many freed ids wait before the oldest is reused: a stale handle stays invalid for long, and ids stay small.
constexpr std::size_t kQuarantinedIds = 4096;

std::size_t CountLists(const Node& node) {
    if (!node.entries) {
        return 0;
    }
    std::size_t count = 1;
    for (const auto& [name, entry] : node.entries->byName) {
        count += CountLists(*entry);
    }
    return count;
}

std::size_t CountFollowers(const Node& node) {
    std::size_t count = node.followers.size();
    for (const Node* follower : node.followers) {
        count += CountFollowers(*follower);
    }
    return count;
}

bool LiesIn(const Node* node, const Node& tree) {
    while (node && node != &tree) {
        node = node->parent;
    }
    return node != nullptr;
}

/// Whether an entry added to `list` would also appear somewhere in `tree`.
bool Feeds(const Node& list, const Node& tree) {
    return LiesIn(&list, tree) ||
           std::ranges::any_of(list.followers, [&](const Node* follower) { return Feeds(*follower, tree); });
}

/// Whether `list` or a list above it is derived from something in `tree`.
bool Follows(const Node& list, const Node& tree) {
    for (const Node* above = &list; above; above = above->parent) {
        for (const Node* source = above->source; source; source = source->source) {
            if (LiesIn(source, tree)) {
                return true;
            }
        }
    }
    return false;
}

Node* FirstHeir(const Node& node) {
    const auto heir = std::ranges::find_if(node.followers, &Node::inherited);
    return heir == node.followers.end() ? nullptr : *heir;
}

/// A stream's threads take the tree's lock hundreds of times for each frame, and hold it for nanoseconds: going to
/// sleep on it would cost more than all their work.
void SpinBeforeSleeping(std::mutex& mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(mutex.native_handle(), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

Node* Entries::Named(std::string_view name) const {
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

Node* Entries::From(std::size_t position) const {
    while (position < slots.size() && !slots[position]) {
        ++position;
    }
    return At(position);
}

std::size_t Entries::FirstFree(std::size_t position) const {
    const auto hole = holes.lower_bound(position);
    return hole != holes.end() ? *hole : std::max(position, slots.size());
}

void Entries::Put(std::size_t position, std::unique_ptr<Node> entry) {
    if (position < slots.size()) {
        holes.erase(position);
    } else {
        for (std::size_t hole = slots.size(); hole < position; ++hole) {
            holes.insert(holes.end(), hole);
        }
        slots.resize(position + 1);
    }
    slots[position] = std::move(entry);
}

void Entries::Vacate(std::size_t position) {
    slots[position].reset();
    holes.insert(position);
    while (!slots.empty() && !slots.back()) {
        holes.erase(slots.size() - 1);
        slots.pop_back();
    }
}

Tree& Tree::Instance() {
    static Tree& tree = *new Tree;  // never destroyed: other libraries' static destructors still delete their lists
    return tree;
}

Tree::Tree() {
    SpinBeforeSleeping(m_lock);
    m_topLevel.traits.flags = ComponentFlag::ReadWrite;
    GiveListId(m_topLevel);
}

Node* Tree::Find(ComponentHandle handle) const {
    const std::size_t index = handle >> 16;
    Node* list = index < m_lists.size() ? m_lists[index] : nullptr;
    if (!list || handle == kTopLevel || PositionOf(handle) == kListItself) {
        return list;
    }
    return list->entries->At(PositionOf(handle));
}

Node& Tree::Get(ComponentHandle handle) const {
    Node* node = Find(handle);
    Require(node, errComponentIDInvalid);
    return *node;
}

Node& Tree::GetProperty(ComponentHandle handle) const {
    Node& node = Get(handle);
    Require(IsPropertyType(node.traits.type), errNotAProperty);
    return node;
}

Node& Tree::GetList(ListId id) const {
    Node* list = Find(id);
    Require(list && list->entries && IdOf(*list) == id, errInvalidListID);
    return *list;
}

ComponentHandle Tree::HandleOf(const Node* node) {
    if (!node) {
        return kInvalidHandle;
    }
    return node->parent ? EntryHandle(IdOf(*node->parent), node->position) : IdOf(*node);
}

ListId Tree::IdOf(const Node& list) {
    const std::uint32_t index = list.entries->listIndex;
    return index == 0 ? kTopLevel : EntryHandle(index << 16, kListItself);
}

Node* Tree::FindBelow(const Node& list, std::string_view name, std::int32_t maxDepth) {
    std::vector<const Node*> level{&list};
    for (std::int32_t depth = 0; !level.empty() && (maxDepth < 0 || depth <= maxDepth); ++depth) {
        std::vector<const Node*> next;
        for (const Node* candidate : level) {
            if (Node* found = candidate->entries->Named(name)) {
                return found;
            }
            for (const auto& entry : candidate->entries->slots) {
                if (entry && entry->entries) {
                    next.push_back(entry.get());
                }
            }
        }
        level = std::move(next);
    }
    return nullptr;
}

void Tree::Touch(Node& node) {
    ++m_changeCounter;
    for (Node* changed = &node; changed; changed = changed->parent) {
        changed->changeCounter = m_changeCounter;
    }
}

void Tree::ChangeFlags(Node& node, bool set, std::uint32_t mask) {
    SideWrites::Before(node);
    const std::uint32_t overridden = std::exchange(node.overriddenFlags, node.overriddenFlags | mask);
    SpreadFlags(node, set, mask);
    if (overridden != node.overriddenFlags) {
        SideWrites::After(node);
    }
}

void Tree::SpreadFlags(Node& node, bool set, std::uint32_t mask) {
    const std::uint32_t flags = set ? node.traits.flags | mask : node.traits.flags & ~mask;
    if (flags != node.traits.flags) {
        SideWrites::Before(node);
        node.traits.flags = flags;
        Touch(node);
        SideWrites::After(node);
    }
    for (Node* follower : node.followers) {
        SpreadFlags(*follower, set, mask & ~follower->overriddenFlags);
    }
}

void Tree::RequireListIds(std::size_t count) const {
    Require(count <= kMaxLists - m_lists.size() + m_freeIndices.size(), errInvalidListID);
}

void Tree::GiveListId(Node& list) {
    list.entries = std::make_unique<Entries>();
    if (m_freeIndices.size() > kQuarantinedIds || m_lists.size() == kMaxLists) {
        list.entries->listIndex = m_freeIndices.front();
        m_freeIndices.pop_front();
        m_lists[list.entries->listIndex] = &list;
    } else {
        list.entries->listIndex = static_cast<std::uint16_t>(m_lists.size());
        m_lists.push_back(&list);
    }
}

Node& Tree::KeepUnattached(std::unique_ptr<Node> list) {
    Node& node = *list;
    m_unattached.emplace(&node, std::move(list));
    Touch(node);
    return node;
}

Node& Tree::CreateList(std::string_view name, std::uint32_t flags) {
    RequireListIds(1);
    auto list = std::make_unique<Node>();
    list->name = Text(name);
    list->traits.flags = flags;
    GiveListId(*list);
    return KeepUnattached(std::move(list));
}

std::unique_ptr<Node> Tree::Clone(Node& source, Relation relation) {
    auto clone = std::make_unique<Node>();
    clone->name = source.name;
    clone->traits = source.traits;
    if (relation == Relation::Derived) {
        clone->source = &source;
        clone->inherited = true;
        source.followers.push_back(clone.get());
    } else {
        clone->traits.holdHandlers = 0;  // whoever holds the source would never release the copy
    }
    if (source.method) {
        clone->method = std::make_shared<Method>(source.method->handler, source.method->context);
    }
    if (source.entries) {
        GiveListId(*clone);
        for (const auto& entry : source.entries->slots) {
            if (entry) {
                Place(*clone, Clone(*entry, relation), entry->position);
            }
        }
    }
    return clone;
}

Node& Tree::CloneList(Node& source, std::string_view name, Relation relation) {
    Require(&source != &m_topLevel, errUnsupportedOperation);
    RequireListIds(CountLists(source));
    auto clone = Clone(source, relation);
    clone->inherited = false;
    if (!name.empty()) {
        clone->name = Text(name);
    }
    return KeepUnattached(std::move(clone));
}

std::size_t Tree::FirstFreePosition(const Node& list) const {
    return list.entries->FirstFree(&list == &m_topLevel ? 1 : 0);  // handle 0 is the top level itself
}

std::size_t Tree::AppendPosition(const Node& list) const {
    return list.entries->slots.empty() ? FirstFreePosition(list) : list.entries->slots.size();
}

std::size_t Tree::ChoosePosition(const Node& parent, const Node& entry, std::int32_t position) const {
    Require(position >= InsertPosition::FirstFree && position < std::int32_t{kListItself}, errInvalidInputParameter);
    Require(!parent.entries->Named(entry.name.View()), errComponentAlreadyRegistered);
    if (position >= 0) {
        Require(!parent.entries->At(position) && (position > 0 || &parent != &m_topLevel), errListEntryOccupied);
        return position;
    }
    const bool append = position == InsertPosition::Append && AppendPosition(parent) < kListItself;
    const std::size_t chosen = append ? AppendPosition(parent) : FirstFreePosition(parent);
    Require(chosen < kListItself, errListEntryOccupied);
    return chosen;
}

Node& Tree::Place(Node& parent, std::unique_ptr<Node> entry, std::size_t position) {
    Node& node = *entry;
    Entries& entries = *parent.entries;
    entries.byName.emplace(node.name.View(), &node);
    entries.Put(position, std::move(entry));
    node.parent = &parent;
    node.position = static_cast<std::uint16_t>(position);
    if (node.method) {
        node.method->handle = HandleOf(&node);
    }
    Touch(node);
    return node;
}

/// Gives a new entry to the lists derived from its list. An entry of their own keeps its name and its position.
void Tree::PassOn(Node& entry) {
    for (Node* list : entry.parent->followers) {
        const std::size_t position = list->entries->At(entry.position) ? AppendPosition(*list) : entry.position;
        if (!list->entries->Named(entry.name.View()) && position < kListItself) {
            PassOn(Place(*list, Clone(entry, Relation::Derived), position));
        }
    }
}

void Tree::InsertList(Node& parent, Node& list, std::int32_t position) {
    Require(m_unattached.contains(&list), errComponentHasOwnerAlready);
    Require(!Feeds(parent, list) && !Follows(parent, list), errUnsupportedOperation);
    const std::size_t chosen = ChoosePosition(parent, list, position);
    RequireListIds(CountLists(list) * CountFollowers(parent));
    PassOn(Place(parent, std::move(m_unattached.extract(&list).mapped()), chosen));
}

Node& Tree::InsertLeaf(Node& parent, std::unique_ptr<Node> leaf, std::int32_t position) {
    const std::size_t chosen = ChoosePosition(parent, *leaf, position);
    Node& node = Place(parent, std::move(leaf), chosen);
    PassOn(node);
    return node;
}

/// Cuts every tie that the rest of the tree has to a subtree.
void Tree::Release(Node& node) {
    if (node.entries) {
        for (const auto& [name, entry] : node.entries->byName) {
            Release(*entry);
        }
        m_lists[node.entries->listIndex] = nullptr;
        m_freeIndices.push_back(node.entries->listIndex);
    }
    if (node.method) {
        node.method->handle = kInvalidHandle;
    }
    for (Node* follower : node.followers) {
        follower->source = nullptr;
        follower->inherited = false;
    }
    node.followers.clear();
    if (node.source) {
        std::erase(node.source->followers, &node);
    }
}

void Tree::Remove(Node& node) {
    Require(&node != &m_topLevel, errUnsupportedOperation);
    while (Node* heir = FirstHeir(node)) {
        Remove(*heir);
    }
    Release(node);
    Node* parent = node.parent;
    if (!parent) {
        m_unattached.erase(&node);
        return;
    }
    Entries& entries = *parent->entries;
    entries.byName.erase(node.name.View());
    entries.Vacate(node.position);
    Touch(*parent);
}

}  // namespace kq::props
