#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Has the compiler check a printf format against its arguments. Positions count from 1, `this` included.
#define KQ_PRINTF(formatPosition, firstArgument) __attribute__((format(printf, formatPosition, firstArgument)))

namespace kq {

std::string FormatString(const char* format, ...) KQ_PRINTF(1, 2);
std::string FormatStringV(const char* format, va_list arguments) KQ_PRINTF(1, 0);
/// Replaces `text` and answers its new length.
size_t FormatStringInto(std::string& text, const char* format, ...) KQ_PRINTF(2, 3);

/// -1, 0 or 1.
int CompareNoCase(std::string_view first, std::string_view second);
bool EndsWithNoCase(std::string_view text, std::string_view tail);

/// The non-empty pieces between characters of `delimiters`.
std::vector<std::string> SplitString(std::string_view text, std::string_view delimiters);
size_t SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& pieces);
/// The last non-empty piece of a path written with either kind of slash; empty when there is none.
std::string BareFileName(std::string_view path);

/// These three answer how many characters they replaced or removed.
size_t ReplaceChars(std::string& text, std::string_view characters, char replacement);
size_t ReplaceXMLReservedCharsInPlace(std::string& text, char replacement = '#');
size_t TrimLeft(std::string& text, std::string_view characters);

/// Replaces '"', '>' and '&', but not '<': it marks outside text in log lines, and does not make XML safe.
std::string ReplaceXMLReservedChars(std::string text, char replacement = '#');
/// Makes text safe inside an XML attribute. Control characters that XML cannot hold become '#'.
std::string EscapeXML(std::string_view text);
void ToSlashPath(std::string& path);

/// Binary digits without leading zeros, in groups of eight counted from the right.
std::string ToBinaryString(uint32_t value, std::string_view separator);

/// Lenient: "%zz" and "%00" both give a zero byte, so check the result before using it as a path.
std::string PercentDecode(std::string_view text);
/// The low byte of the hexadecimal number that `text` starts with, after "0x" or a minus sign.
uint8_t HexToChar(std::string_view text);

constexpr uint64_t MakeUInt64(uint32_t high, uint32_t low) {
    return (uint64_t{high} << 32) | low;
}

constexpr void SplitUInt64(uint64_t value, uint32_t& high, uint32_t& low) {
    high = static_cast<uint32_t>(value >> 32);
    low = static_cast<uint32_t>(value);
}

}  // namespace kq
