#include "foundation/Strings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kq {
namespace {

/// Independent of the host's locale.
unsigned char Upper(char character) {
    return static_cast<unsigned char>(character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
}

}  // namespace

std::string FormatStringV(const char* format, va_list arguments) {
    char usual[256];
    va_list again;
    va_copy(again, arguments);
    const auto length = static_cast<size_t>(std::max(std::vsnprintf(usual, sizeof usual, format, arguments), 0));
    std::string text(usual, std::min(length, sizeof usual - 1));
    if (length > text.size()) {
        text.resize(length);
        std::vsnprintf(text.data(), length + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string FormatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatStringV(format, arguments);
    va_end(arguments);
    return text;
}

size_t FormatStringInto(std::string& text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    text = FormatStringV(format, arguments);
    va_end(arguments);
    return text.size();
}

int CompareNoCase(std::string_view first, std::string_view second) {
    const auto order = std::lexicographical_compare_three_way(first.begin(), first.end(), second.begin(), second.end(),
                                                              [](char a, char b) { return Upper(a) <=> Upper(b); });
    return (order > 0) - (order < 0);
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && CompareNoCase(text.substr(text.size() - tail.size()), tail) == 0;
}

std::vector<std::string> SplitString(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> pieces;
    for (size_t start = text.find_first_not_of(delimiters); start != std::string_view::npos;) {
        const size_t end = text.find_first_of(delimiters, start);
        pieces.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

size_t SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces) {
    pieces = SplitString(text, delimiters);
    return pieces.size();
}

std::string BareFileName(std::string_view path) {
    const auto pieces = SplitString(path, "/\\");
    return pieces.empty() ? std::string() : pieces.back();
}

size_t ReplaceChars(std::string& text, std::string_view characters, char replacement) {
    size_t count = 0;
    for (char& character : text) {
        if (characters.find(character) != std::string_view::npos) {
            character = replacement;
            ++count;
        }
    }
    return count;
}

size_t ReplaceXMLReservedCharsInPlace(std::string& text, char replacement) {
    return ReplaceChars(text, "\">&", replacement);
}

std::string ReplaceXMLReservedChars(std::string text, char replacement) {
    ReplaceXMLReservedCharsInPlace(text, replacement);
    return text;
}

std::string EscapeXML(std::string_view text) {
    constexpr std::string_view kReserved = "&<>\"";
    constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
    std::string escaped;
    for (const char character : text) {
        if (const size_t reserved = kReserved.find(character); reserved != std::string_view::npos) {
            escaped += kEntities[reserved];
        } else {
            const bool isSpace = character == '\t' || character == '\n' || character == '\r';
            escaped += static_cast<unsigned char>(character) < ' ' && !isSpace ? '#' : character;
        }
    }
    return escaped;
}

void ToSlashPath(std::string& path) {
    ReplaceChars(path, "\\", '/');
}

size_t TrimLeft(std::string& text, std::string_view characters) {
    const size_t count = std::min(text.find_first_not_of(characters), text.size());
    text.erase(0, count);
    return count;
}

std::string ToBinaryString(uint32_t value, std::string_view separator) {
    std::string digits;
    for (int bit = 0; value != 0; ++bit, value >>= 1) {
        if (bit != 0 && bit % 8 == 0) {
            digits.insert(0, separator);
        }
        digits.insert(digits.begin(), (value & 1) != 0 ? '1' : '0');
    }
    return digits;
}

std::string PercentDecode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(HexToChar(text.substr(i + 1, 2)));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

uint8_t HexToChar(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) {
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    unsigned value = 0;
    for (const char& character : text) {
        unsigned digit = 0;
        if (std::from_chars(&character, &character + 1, digit, 16).ec != std::errc()) {
            break;
        }
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(negative ? 0 - value : value);
}

}  // namespace kq
