#pragma once

#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "genapi/detail/Node.h"

namespace GenApi::detail {

template <class Value>
using Keyword = std::pair<std::string_view, Value>;

/// The part of the description that defines one node, as that node sees it while it loads. Whatever is wrong with it is
/// thrown as a GenICam exception.
class Element {
public:
    struct Child {
        std::string_view tag;
        pugi::xml_node xml;
        const Element* pElement;

        /// All its character data, trimmed.
        std::string_view Text() const { return pElement->TextOf(xml); }
        /// Empty when absent.
        std::string_view Attribute(const char* name) const { return xml.attribute(name).value(); }
    };

    explicit Element(NodeMap& map) : m_map(map) {}

    /// Turns to another node. A structure entry has the children of its structure, `inherited`, after its own.
    void Open(Node& node, pugi::xml_node xml, pugi::xml_node inherited);

    const std::vector<Child>& Children() const { return m_children; }
    const Child* Find(std::string_view tag) const {
        for (const Child& child : m_children) {
            if (child.tag == tag) {
                return &child;
            }
        }
        return nullptr;
    }

    /// Empty when absent.
    std::string_view Text(std::string_view tag) const {
        const Child* pChild = Find(tag);
        return pChild ? pChild->Text() : std::string_view();
    }

    Number ToNumber(std::string_view text) const;
    std::optional<Number> Constant(std::string_view tag) const {
        const Child* pChild = Find(tag);
        return pChild ? std::optional(ToNumber(pChild->Text())) : std::nullopt;
    }

    /// The value of the keyword under `tag`; `fallback` when there is none or it is not known.
    template <class Value, size_t count>
    Value Choice(std::string_view tag, const Keyword<Value> (&keywords)[count], Value fallback) const {
        if (const Child* pChild = Find(tag)) {
            const std::string_view text = pChild->Text();
            for (const auto& [keyword, value] : keywords) {
                if (keyword == text) {
                    return value;
                }
            }
        }
        return fallback;
    }
    EAccessMode AccessMode(std::string_view tag, EAccessMode fallback) const;

    /// Null when there is no such node.
    Node* Lookup(std::string_view name) const;
    /// The node of that name, without which the loading node cannot work.
    Node& Need(std::string_view name) const;
    /// The node named under `tag`; empty when the tag is absent.
    Operand Reference(std::string_view tag) const {
        const Child* pChild = Find(tag);
        return pChild ? Operand(Need(pChild->Text())) : Operand();
    }
    /// A pair of alternatives such as "Min" and "pMin", given by the second; empty when both are absent.
    Operand ConstantOrReference(std::string_view referenceTag) const {
        const auto constant = Constant(referenceTag.substr(1));
        return constant ? Operand(*constant) : Reference(referenceTag);
    }
    Operand Required(std::string_view referenceTag) const;

private:
    /// A comment or a processing instruction may split the text into pieces, which the reader sees as one.
    std::string_view TextOf(pugi::xml_node xml) const;

    NodeMap& m_map;
    Node* m_pNode = nullptr;
    std::vector<Child> m_children;
};

}  // namespace GenApi::detail
