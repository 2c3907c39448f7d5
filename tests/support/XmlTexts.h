#pragma once

#include <string>

/// Texts of XML elements that comments, processing instructions, CDATA sections and character references cut into
/// pieces. Every file kind that the driver or its tools read must see each as the whole of its character data.
namespace kq::test {

struct XmlText {
    const char* markup;
    const char* text;
};

inline constexpr XmlText kSplitTexts[] = {
    {"12<!-- ms -->34", "1234"},  {"<!-- ms -->1234", "1234"},
    {"1234<!-- ms -->", "1234"},  {"<![CDATA[12]]>34", "1234"},
    {"1<![CDATA[23]]>4", "1234"}, {"&#49;2&#x33;4", "1234"},
    {"12<?unit ms?>34", "1234"},  {"1<!-- a -->2<?b?>3<![CDATA[4]]>", "1234"},
};

}  // namespace kq::test
