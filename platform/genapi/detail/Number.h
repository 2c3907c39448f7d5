#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace GenApi::detail {

/// A 64-bit integer or a double: nodes of either kind may refer to each other.
class Number {
public:
    constexpr Number() = default;
    constexpr Number(std::integral auto value) : m_integer(static_cast<int64_t>(value)) {}
    constexpr Number(double value) : m_float(value), m_isFloat(true) {}

    bool IsFloat() const { return m_isFloat; }
    bool IsTrue() const { return m_isFloat ? m_float != 0 : m_integer != 0; }
    double Float() const { return m_isFloat ? m_float : static_cast<double>(m_integer); }
    /// A double is rounded to the nearest integer that fits.
    int64_t Int() const { return m_isFloat ? Round(m_float) : m_integer; }
    /// A double is rounded up, or down, to an integer that fits.
    int64_t Ceiling() const { return m_isFloat ? Round(std::ceil(m_float)) : m_integer; }
    int64_t Floor() const { return m_isFloat ? Round(std::floor(m_float)) : m_integer; }
    std::string Text() const;

    friend bool operator<(Number a, Number b) {
        return a.m_isFloat || b.m_isFloat ? a.Float() < b.Float() : a.m_integer < b.m_integer;
    }

    /// Decimal or 0x-hexadecimal integers, and decimal fractions.
    static std::optional<Number> Parse(std::string_view text);

private:
    static int64_t Round(double value);

    union {
        int64_t m_integer = 0;
        double m_float;
    };
    bool m_isFloat = false;
};

constexpr int64_t kMinInteger = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInteger = std::numeric_limits<int64_t>::max();
constexpr double kMaxFloat = std::numeric_limits<double>::max();

/// The whole of `digits` as a number in that base.
std::optional<uint64_t> ParseUnsigned(std::string_view digits, int base);
std::string_view WithoutHexPrefix(std::string_view text);
std::string HexText(uint64_t value, int width = 0);

}  // namespace GenApi::detail
