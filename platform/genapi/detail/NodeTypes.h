// The kinds of node, as far as the loader has to know them.
#pragma once

#include <span>

#include "genapi/detail/Node.h"

namespace GenApi::detail {

/// An element of the description that defines a node.
struct NodeType {
    std::string_view tag;
    std::unique_ptr<Node> (*make)(NodeMap& map, std::string_view name);
};

template <class Type>
std::unique_ptr<Node> Make(NodeMap& map, std::string_view name) {
    return std::make_unique<Type>(map, name);
}

std::span<const NodeType> NumericNodeTypes();
std::span<const NodeType> RegisterNodeTypes();
std::span<const NodeType> DiscreteNodeTypes();

/// A node whose element holds the definitions of other nodes.
class Container {
public:
    /// The tag of those definitions.
    virtual const char* MemberTag() const = 0;
    virtual void Adopt(Node& member) = 0;

protected:
    ~Container() = default;
};

/// An entry's node is named "EnumEntry_<enumeration>_<symbolic>".
constexpr std::string_view kEntryPrefix = "EnumEntry_";
std::string EntryNodeName(std::string_view enumeration, std::string_view symbolic);

/// Takes out of a category, and those below it, whatever would make a walk through them endless.
void PruneIfCategory(Node* pNode);

}  // namespace GenApi::detail
