#include "genapi/detail/Element.h"

#include "genapi/detail/NodeMap.h"
#include "xml/Text.h"

namespace GenApi::detail {
namespace {

bool IsSpace(char letter) {
    return letter == ' ' || letter == '\t' || letter == '\r' || letter == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

void Element::Open(Node& node, pugi::xml_node xml, pugi::xml_node inherited) {
    m_pNode = &node;
    m_children.clear();
    for (const pugi::xml_node parent : {xml, inherited}) {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (const std::string_view tag = child.name(); child.type() == pugi::node_element && tag != "StructEntry") {
                m_children.push_back({.tag = tag, .xml = child, .pElement = this});
            }
        }
    }
}

std::string_view Element::TextOf(pugi::xml_node xml) const {
    std::string joined;
    const std::string_view text = Trimmed(kq::xml::Text(xml, joined));
    return joined.empty() ? text : m_map.Keep(std::string(text));
}

Number Element::ToNumber(std::string_view text) const {
    if (const auto number = Number::Parse(text)) {
        return *number;
    }
    if (text == "true" || text == "false") {
        return text == "true";
    }
    throw GenICam::PropertyException("'" + gcstring(text) + "' is not a number");
}

EAccessMode Element::AccessMode(std::string_view tag, EAccessMode fallback) const {
    static constexpr Keyword<EAccessMode> kModes[] = {{"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}};
    return Choice(tag, kModes, fallback);
}

Node* Element::Lookup(std::string_view name) const {
    return m_map.Find(name);
}

Node& Element::Need(std::string_view name) const {
    Node* pSource = Lookup(name);
    if (!pSource) {
        throw GenICam::PropertyException("the node '" + gcstring(name) + "' does not exist");
    }
    pSource->AddDependant(*m_pNode, Dependence::Needs);
    return *pSource;
}

Operand Element::Required(std::string_view referenceTag) const {
    const Operand operand = ConstantOrReference(referenceTag);
    if (!operand) {
        throw GenICam::PropertyException(gcstring(referenceTag.substr(1)) + " is missing");
    }
    return operand;
}

}  // namespace GenApi::detail
