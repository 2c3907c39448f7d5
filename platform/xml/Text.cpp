#include "xml/Text.h"

namespace kq::xml {

std::string_view Text(pugi::xml_node element, std::string& joined) {
    joined.clear();
    // Parsed with pugi::parse_embed_pcdata, the first piece may stand in the element itself.
    std::string_view text = element.type() == pugi::node_element ? element.value() : "";
    for (pugi::xml_node piece = element.first_child(); piece; piece = piece.next_sibling()) {
        if (piece.type() != pugi::node_pcdata && piece.type() != pugi::node_cdata) {
            continue;
        }
        if (text.empty()) {
            text = piece.value();
            continue;
        }
        if (joined.empty()) {
            joined = text;
        }
        joined += piece.value();
    }
    return joined.empty() ? text : std::string_view(joined);
}

}  // namespace kq::xml
