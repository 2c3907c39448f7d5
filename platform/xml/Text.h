#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

/// How every XML file that the driver and its tools read is taken apart: an element's text is all of its character
/// data, in order, however comments, processing instructions and CDATA sections cut it into pieces.
namespace kq::xml {

/// What a document is parsed with, so that no piece of text goes missing: blanks between two comments are text too.
inline constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

/// The character data of `element` itself, without that of the elements inside it. Where it is one piece, this is a
/// view into the document and `joined` stays empty; otherwise the pieces are joined in `joined`, which it views.
std::string_view Text(pugi::xml_node element, std::string& joined);

inline std::string Text(pugi::xml_node element) {
    std::string joined;
    const std::string_view text = Text(element, joined);
    return joined.empty() ? std::string(text) : std::move(joined);
}

}  // namespace kq::xml
