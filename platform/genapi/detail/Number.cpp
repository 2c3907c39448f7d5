/*
 * Converts between numbers and text, and from doubles to 64-bit integers without leaving their
 * range. Parse tries an integer first and falls back to a double; ParseWhole underlies both and
 * accepts no trailing characters.
 */
#include "genapi/detail/Number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace GenApi::detail {
namespace {

constexpr size_t kMaxTextLength = 32;

template <class Value, class... Format>
std::optional<Value> ParseWhole(std::string_view text, Format... format) {
    Value value{};
    const char* pEnd = text.data() + text.size();
    const auto [pStop, error] = std::from_chars(text.data(), pEnd, value, format...);
    return error == std::errc{} && pStop == pEnd ? std::optional(value) : std::nullopt;
}

template <class... Arguments>
std::string Print(Arguments... arguments) {
    char text[kMaxTextLength];
    return {text, std::to_chars(text, std::end(text), arguments...).ptr};
}

}  // namespace

int64_t Number::Round(double value) {
    // 2^63 is the first double above kMaxInteger, which itself has no exact double. Limits are
    // tested first because llround has no defined result outside the range. NaN fails both
    // comparisons and gives kMinInteger.
    constexpr double kLimit = 0x1p63;
    if (value >= kLimit) {
        return kMaxInteger;
    }
    return value > -kLimit ? std::llround(value) : kMinInteger;
}

std::string Number::Text() const {
    return m_isFloat ? Print(m_float) : Print(m_integer);
}

std::optional<Number> Number::Parse(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const std::string_view digits = WithoutHexPrefix(text);
    if (const auto magnitude = ParseUnsigned(digits, digits.size() == text.size() ? 10 : 16)) {
        const bool isBitPattern = digits.size() != text.size();
        // Hexadecimal text may use all 64 bits, so 0xFFFFFFFFFFFFFFFF becomes -1. A decimal
        // 9223372036854775808 fits only with a minus sign; without one it goes on to become a
        // double.
        if (isBitPattern || *magnitude <= static_cast<uint64_t>(kMaxInteger) + negative) {
            return Number(negative ? 0 - *magnitude : *magnitude);
        }
    }
    // One sign is already gone, so a second one, as in "--5", is refused here. Infinity is clamped
    // to kMaxFloat.
    const auto value = text.starts_with('-') ? std::nullopt : ParseWhole<double>(text);
    if (!value || std::isnan(*value)) {
        return std::nullopt;
    }
    return Number(std::clamp(negative ? -*value : *value, -kMaxFloat, kMaxFloat));
}

std::optional<uint64_t> ParseUnsigned(std::string_view digits, int base) {
    return ParseWhole<uint64_t>(digits, base);
}

std::string_view WithoutHexPrefix(std::string_view text) {
    return text.starts_with("0x") || text.starts_with("0X") ? text.substr(2) : text;
}

std::string HexText(uint64_t value, int width) {
    const std::string digits = Print(value, 16);
    // HexText(255, 4) gives "00ff"; a width below the number of digits adds nothing and cuts
    // nothing.
    return std::string(std::max<ptrdiff_t>(0, width - std::ssize(digits)), '0') + digits;
}

}  // namespace GenApi::detail
