#pragma once

#include <deque>
#include <mutex>

#include "props/Node.h"
#include "props/SideWrites.h"

namespace kq::props {

/// The one tree of the process: handles, structure and derivation.
/// Lock() guards the tree and all nodes; every other member needs it held. It is the innermost lock of the process and
/// is released before any foreign code runs, after which a node has to be looked up again.
class Tree {
public:
    enum class Relation { Copy, Derived };

    static Tree& Instance();
    [[nodiscard]] std::unique_lock<std::mutex> Lock() { return std::unique_lock(m_lock); }

    Node* Find(ComponentHandle handle) const;
    Node& Get(ComponentHandle handle) const;
    Node& GetProperty(ComponentHandle handle) const;
    Node& GetList(ListId id) const;
    /// `kInvalidHandle` for null.
    static ComponentHandle HandleOf(const Node* node);
    static ListId IdOf(const Node& list);
    static Node* FindBelow(const Node& list, std::string_view name, std::int32_t maxDepth);

    /// New lists are unattached until they are inserted.
    Node& CreateList(std::string_view name, std::uint32_t flags);
    Node& CloneList(Node& source, std::string_view name, Relation relation);
    void InsertList(Node& parent, Node& list, std::int32_t position);
    Node& InsertLeaf(Node& parent, std::unique_ptr<Node> leaf, std::int32_t position);
    void Remove(Node& node);
    std::size_t FirstFreePosition(const Node& list) const;
    std::size_t AppendPosition(const Node& list) const;

    /// Runs `apply` on the node, which thereby overrides the aspect, and on all that follow it in that aspect.
    /// `apply` answers whether it changed anything.
    template <typename Apply>
    void Change(Node& node, Aspect aspect, const Apply& apply) {
        SideWrites::Before(node);
        const std::uint32_t overridden = node.overriddenAspects;
        node.overriddenAspects |= static_cast<std::uint32_t>(aspect);
        Spread(node, static_cast<std::uint32_t>(aspect), apply);
        if (overridden != node.overriddenAspects) {
            SideWrites::After(node);
        }
    }
    void ChangeFlags(Node& node, bool set, std::uint32_t mask);

private:
    Tree();

    template <typename Apply>
    void Spread(Node& node, std::uint32_t aspect, const Apply& apply) {
        SideWrites::Before(node);
        if (apply(node)) {
            Touch(node);
            SideWrites::After(node);
        }
        for (Node* follower : node.followers) {
            if ((follower->overriddenAspects & aspect) == 0) {
                Spread(*follower, aspect, apply);
            }
        }
    }
    void SpreadFlags(Node& node, bool set, std::uint32_t mask);
    void Touch(Node& node);

    void RequireListIds(std::size_t count) const;
    void GiveListId(Node& list);
    std::unique_ptr<Node> Clone(Node& source, Relation relation);
    Node& KeepUnattached(std::unique_ptr<Node> list);
    std::size_t ChoosePosition(const Node& parent, const Node& entry, std::int32_t position) const;
    Node& Place(Node& parent, std::unique_ptr<Node> entry, std::size_t position);
    void PassOn(Node& entry);
    void Release(Node& node);

    std::mutex m_lock;
    Node m_topLevel;
    std::vector<Node*> m_lists;               // by the high half of their id
    std::deque<std::uint16_t> m_freeIndices;  // oldest first
    std::unordered_map<Node*, std::unique_ptr<Node>> m_unattached;
    std::uint64_t m_changeCounter = 0;
};

/// The body of an exported function: turns whatever is thrown into a result.
template <typename Body>
std::int32_t Guarded(const Body& body) noexcept {
    try {
        body();
        return 0;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (...) {
        return errUnsupportedOperation;
    }
}

/// The same for a body that runs wholly under the tree's lock.
template <typename Body>
std::int32_t WithTree(const Body& body) noexcept {
    return Guarded([&] {
        Tree& tree = Tree::Instance();
        const auto lock = tree.Lock();
        body(tree);
    });
}

}  // namespace kq::props
