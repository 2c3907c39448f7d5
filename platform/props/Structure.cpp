// The exported functions that build, search and take apart the tree.

#include "props/Tree.h"
#include "props/Values.h"

using namespace kq;
using namespace kq::props;

namespace {

std::string_view RequiredName(const char* name) {
    Require(name && *name, errInvalidInputParameter);
    return name;
}

std::int32_t CloneList(ListId* list, ListId source, const char* name, Tree::Relation relation) {
    return WithTree([&](Tree& tree) {
        Require(list, errInvalidInputParameter);
        *list = Tree::IdOf(tree.CloneList(tree.GetList(source), name ? name : "", relation));
    });
}

std::unique_ptr<Node> MakeLeaf(const char* name, ComponentType type, std::uint32_t flags) {
    auto leaf = std::make_unique<Node>();
    leaf->name = Text(RequiredName(name));
    leaf->traits.type = type;
    leaf->traits.flags = flags;
    return leaf;
}

Node& ListToFill(const Tree& tree, ListId id, const std::int32_t* position, Caller caller) {
    Require(position, errInvalidInputParameter);
    Node& list = tree.GetList(id);
    RequireResizable(list, caller);
    return list;
}

void Remove(Tree& tree, Node& node, Caller caller) {
    if (node.parent) {
        RequireResizable(*node.parent, caller);
    }
    tree.Remove(node);
}

}  // namespace

std::int32_t phCreateList(ListId* list, const char* name, std::uint64_t /*entryCount*/, std::uint32_t flags, Caller) {
    return WithTree([&](Tree& tree) {
        Require(list, errInvalidInputParameter);
        *list = Tree::IdOf(tree.CreateList(RequiredName(name), flags));
    });
}

std::int32_t phCopyList(ListId* list, ListId source, const char* name, Caller) {
    return CloneList(list, source, name, Tree::Relation::Copy);
}

std::int32_t phDeriveList(ListId* list, ListId source, const char* name, Caller) {
    return CloneList(list, source, name, Tree::Relation::Derived);
}

std::int32_t phInsertIntoList(ListId parent, ListId list, std::int32_t* position, Caller caller) {
    return WithTree([&](Tree& tree) {
        Node& holder = ListToFill(tree, parent, position, caller);
        Node& entry = tree.GetList(list);
        tree.InsertList(holder, entry, *position);
        *position = static_cast<std::int32_t>(Tree::HandleOf(&entry));
    });
}

std::int32_t phDeleteList(ListId list, Caller caller) {
    return WithTree([&](Tree& tree) { Remove(tree, tree.GetList(list), caller); });
}

std::int32_t phRemoveEntry(ComponentHandle entry, Caller caller) {
    return WithTree([&](Tree& tree) { Remove(tree, tree.Get(entry), caller); });
}

std::int32_t phCreateProperty(ListId list, const char* name, ValueType type, std::uint64_t valueCount,
                              std::uint32_t flags, const char* format, std::int32_t* position, Caller caller) {
    return WithTree([&](Tree& tree) {
        Node& holder = ListToFill(tree, list, position, caller);
        Require(type >= ValueType::Int && type <= ValueType::Int64, errInvalidValueType);
        Require(valueCount <= kMaxValueCount, errInvalidInputParameter);
        auto leaf = MakeLeaf(name, ComponentType{kPropertyTypeBit | static_cast<std::int32_t>(type)}, flags);
        leaf->traits.values.resize(valueCount);
        leaf->traits.format = Text(format ? format : "");
        *position = static_cast<std::int32_t>(Tree::HandleOf(&tree.InsertLeaf(holder, std::move(leaf), *position)));
    });
}

std::int32_t phCreateMethod(ListId list, const char* name, MethodHandler handler, const ParameterCell* context,
                            std::size_t contextCount, std::uint32_t flags, std::int32_t* position, Caller caller) {
    return WithTree([&](Tree& tree) {
        Node& holder = ListToFill(tree, list, position, caller);
        Require(handler, errMethodPtrInvalid);
        Require(context || contextCount == 0, errInvalidInputParameter);
        auto leaf = MakeLeaf(name, ComponentType::Method, flags);
        leaf->method = std::make_shared<Method>(handler, std::vector(context, context + contextCount));
        *position = static_cast<std::int32_t>(Tree::HandleOf(&tree.InsertLeaf(holder, std::move(leaf), *position)));
    });
}

std::int32_t phFindComponent(ComponentHandle* found, ComponentHandle start, const char* name, std::int32_t /*options*/,
                             std::int32_t maxDepth, Caller) {
    return WithTree([&](Tree& tree) {
        Require(found && name, errInvalidInputParameter);
        const Node& node = tree.Get(start);
        *found = Tree::HandleOf(Tree::FindBelow(node.entries ? node : *node.parent, name, maxDepth));
    });
}
