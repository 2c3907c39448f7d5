/*
 * Turns slots and texts into the 64-bit form in which property values are held, checks them, and
 * turns them back into slots or readable text. Numbers of each type share the bits member, so a
 * double travels as its bit pattern and a dictionary lookup is an integer comparison. For numbers,
 * parsing and rendering both try the dictionary first and then fall back on digits. Conversion
 * enforces only the type; choices, limits and steps are separate checks that the caller has to
 * make. Refused values are thrown through Require, while unusable formats and hex digits come back
 * as an empty optional.
 */
#include "props/Conversion.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kq::props {
namespace {

constexpr std::string_view kHexPrefix = "0x";
// ParseCombination splits at the bar and trims each part, so the blanks around it do not matter
// when a rendered combination is parsed again.
constexpr std::string_view kBitSeparator = " | ";
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUnsignedMax = std::numeric_limits<std::uint32_t>::max();

bool IsInteger(ValueType type) {
    return type == ValueType::Int || type == ValueType::Int64;
}

double AsDouble(const Value& value) {
    return std::bit_cast<double>(value.bits);
}

Value OfDouble(double number) {
    return {.bits = std::bit_cast<std::int64_t>(number + 0.0)};  // the sum turns -0 into 0, so equal means equal bits
}

// Both bounds are inclusive.
void RequireWithin(std::int64_t number, std::int64_t min, std::int64_t max) {
    Require(number <= max, errValTooLarge);
    Require(number >= min, errValTooSmall);
}

// Strings and pointers are refused. An Int must fit 32 bits and is kept sign-extended, so -1 has
// all 64 bits set; a double may round integers beyond 2^53.
Value OfInteger(ValueType type, std::int64_t number) {
    if (type == ValueType::Double) {
        return OfDouble(static_cast<double>(number));
    }
    Require(IsInteger(type), errInvalidValueType);
    if (type == ValueType::Int) {
        RequireWithin(number, kIntMin, kIntMax);
    }
    return {.bits = number};
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    // For a text of blanks alone the search gives npos, which min() cuts to the size. The text
    // becomes empty, and below npos + 1 wraps to 0, so the result is empty too.
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

// The base is passed for integers only, since from_chars takes none for a double. It skips no
// blanks and accepts no plus sign, so callers remove both first.
template <typename Number, typename... Base>
Number ParseWhole(std::string_view text, Base... base) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base...);
    // Tested before the end of the text, so an overflowing number is reported as a range error
    // even when other characters follow it.
    Require(error != std::errc::result_out_of_range, text.starts_with('-') ? errValTooSmall : errValTooLarge);
    // Requiring the end to be reached refuses trailing characters such as "12x"; an empty text
    // fails through the error code.
    Require(error == std::errc{} && end == text.data() + text.size(), errInvalidValue);
    return number;
}

Value ParseNumber(ValueType type, std::string_view text) {
    text = Trim(text);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.starts_with(kHexPrefix) || text.starts_with("0X")) {  // a bit pattern, which may set the sign bit
        const auto pattern = ParseWhole<std::uint64_t>(text.substr(kHexPrefix.size()), 16);
        // OfInteger would refuse patterns above 2147483647, so Int is handled here: "0xFFFFFFFF"
        // becomes -1, while "0x100000000" is too large. The same number in decimal, 4294967295, is
        // refused.
        if (type == ValueType::Int) {
            Require(pattern <= kUnsignedMax, errValTooLarge);
            return {.bits = static_cast<std::int32_t>(pattern)};
        }
        return OfInteger(type, static_cast<std::int64_t>(pattern));
    }
    return type == ValueType::Double ? OfDouble(ParseWhole<double>(text))
                                     : OfInteger(type, ParseWhole<std::int64_t>(text));
}

/// A printf format taken apart, so that only a conversion that fits the value ever reaches printf.
struct Format {
    std::string before;
    std::string options;  // flags, width and precision
    char conversion = 0;
    std::string after;
};

// Takes "%5.2lf mm" apart into options "5.2", conversion 'f' and the text " mm" after it. Length
// modifiers are dropped, because RenderFormatted supplies the one that fits its argument. A second
// conversion or an unfinished one gives nullopt; a text without any conversion succeeds with
// conversion 0.
std::optional<Format> SplitFormat(std::string_view text) {
    Format format;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool doubled = text.substr(at, 2) == "%%";
        if (text[at] != '%' || doubled) {
            (format.conversion ? format.after : format.before) += text[at];
            // Of a doubled percent sign one is kept and the other skipped, so the surrounding text
            // is already in its final form and must not pass through printf again.
            at += doubled ? 1 : 0;
            continue;
        }
        // The asterisk is not among the options. It ends up as the conversion letter instead, so
        // printf never looks for a width argument that was not passed.
        const std::size_t optionsEnd = text.find_first_not_of("-+ #0123456789.", at + 1);
        const std::size_t letter = text.find_first_not_of("hlLjztI3264", optionsEnd);
        if (format.conversion || letter == std::string_view::npos) {
            return std::nullopt;
        }
        format.options = text.substr(at + 1, optionsEnd - at - 1);
        format.conversion = text[letter];
        at = letter;
    }
    return format;
}

template <typename Argument>
std::optional<std::string> Print(const Format& format, const std::string& conversion, Argument argument) {
    // Bounds the allocation, since a format can ask for an enormous width. Longer results count as
    // a failed format.
    constexpr int kMaxLength = 1 << 24;
    const std::string specification = "%" + format.options + conversion;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call only measures; the second writes into a string of exactly that length.
    const int length = std::snprintf(nullptr, 0, specification.c_str(), argument);
    if (length < 0 || length > kMaxLength) {
        return std::nullopt;
    }
    std::string text(length, '\0');
    // The extra byte is the terminator, which lands on the string's own terminating null.
    std::snprintf(text.data(), text.size() + 1, specification.c_str(), argument);
#pragma GCC diagnostic pop
    return format.before + text + format.after;
}

// Picks the argument type that matches the conversion letter and rebuilds the length modifier to
// suit. A letter that does not fit the value, such as 'd' for a double, prints the plain text
// through "s" with the format's options.
std::optional<std::string> RenderFormatted(ValueType type, const Value& value, std::string_view text) {
    const auto format = SplitFormat(text);
    if (!format || !format->conversion) {
        return std::nullopt;
    }
    const std::string letter(1, format->conversion);
    const auto isOneOf = [&](std::string_view letters) { return letters.find(letter) != std::string_view::npos; };
    const bool whole = IsInteger(type) || type == ValueType::Pointer;
    if (whole && isOneOf("di")) {
        return Print(*format, "ll" + letter, static_cast<long long>(value.bits));
    }
    if (whole && isOneOf("uoxX")) {
        // An Int is held sign-extended, so the upper half is masked off: -1 under "%x" gives
        // "ffffffff" and not sixteen digits.
        const std::int64_t pattern = type == ValueType::Int ? value.bits & kUnsignedMax : value.bits;
        return Print(*format, "ll" + letter, static_cast<unsigned long long>(pattern));
    }
    if (type != ValueType::String && isOneOf("fFeEgG")) {
        return Print(*format, letter, whole ? static_cast<double>(value.bits) : AsDouble(value));
    }
    return Print(*format, "s", RenderPlain(type, value).c_str());
}

/// Drops the unit that the display format puts behind a number.
std::string_view WithoutUnit(const Traits& property, std::string_view text) {
    // With the format "%d mm", "12 mm" becomes "12". A text without that exact ending stays as it
    // is, so the unit is optional.
    if (const auto format = SplitFormat(property.format.View()); format && text.ends_with(format->after)) {
        text.remove_suffix(format->after.size());
    }
    return text;
}

template <typename Matches>
const DictionaryEntry* FindEntry(const Traits& property, const Matches& matches) {
    if (!property.dictionary) {
        return nullptr;
    }
    const auto found = std::ranges::find_if(*property.dictionary, matches);
    return found == property.dictionary->end() ? nullptr : &*found;
}

// Comparing bits works for doubles as well because OfDouble leaves no negative zero.
const DictionaryEntry* EntryOfValue(const Traits& property, const Value& value) {
    return FindEntry(property, [&](const DictionaryEntry& entry) { return entry.bits == value.bits; });
}

// Only integers qualify, as ORing the bit patterns of doubles would yield unrelated numbers.
bool CombinesBits(const Traits& property) {
    return property.dictionary && property.Has(ComponentFlag::CombinableBits) && IsInteger(property.Type());
}

// ORs together the entries whose bits all lie within the value and asks whether they cover it.
// With entries 1, 2 and 4, the value 5 is covered by 1 and 4, but 9 is not, since nothing supplies
// 8. Zero always counts as covered, even without an entry of its own.
bool IsCombination(const Traits& property, const Value& value) {
    if (!CombinesBits(property)) {
        return false;
    }
    std::int64_t covered = 0;
    for (const DictionaryEntry& entry : *property.dictionary) {
        covered |= (entry.bits & ~value.bits) == 0 ? entry.bits : 0;
    }
    return covered == value.bits;
}

Value ParseCombination(const Traits& property, std::string_view text) {
    Value combined;
    // The loop also runs when start equals the size, so an empty text or one that ends in a bar
    // still yields an empty last part, which Parse then has to accept or refuse.
    for (std::size_t start = 0, end = 0; start <= text.size(); start = end + 1) {
        end = std::min(text.find('|', start), text.size());
        // A part contains no bar, so this call back into Parse cannot recurse further. Each part
        // may be a dictionary text or a number.
        combined.bits |= Parse(property, Trim(text.substr(start, end - start))).bits;
    }
    return combined;
}

Value ParseText(const Traits& property, std::string_view text) {
    if (property.Has(ComponentFlag::Binary) && text.starts_with(kHexPrefix)) {
        // Digits that do not form whole bytes are no error: "0x4142" is stored as two bytes, while
        // "0x414" is stored literally as five characters.
        if (const auto bytes = FromHex(text.substr(kHexPrefix.size()))) {
            return {.text = Text(*bytes)};
        }
    }
    return {.text = Text(text)};
}

}  // namespace

Value FromSlot(const Traits& property, ValueType type, CellValue slot) {
    switch (type) {
    case ValueType::Int:
        // Only the 32-bit member may be read here, because the upper half of such a slot can be
        // undefined.
        return OfInteger(property.Type(), slot.i32);
    case ValueType::Int64:
        return OfInteger(property.Type(), slot.i64);
    case ValueType::String:
        Require(slot.text, errInvalidInputParameter);
        return Parse(property, slot.text);
    default:
        // Doubles and pointers are not converted: a double slot is refused by an integer property.
        Require(type == property.Type(), errInvalidValueType);
        return type == ValueType::Double ? OfDouble(slot.f64) : Value{.bits = slot.i64};
    }
}

CellValue ToSlot(const Traits& property, const Value& value, ValueType type) {
    const ValueType own = property.Type();
    if (type == own) {
        return {.i64 = value.bits};
    }
    Require(IsInteger(type) || type == ValueType::Double, errInvalidValueType);
    if (own == ValueType::String) {
        // The text must be a number by itself; neither dictionary nor unit is considered.
        return {.i64 = ParseNumber(type, value.text.View()).bits};
    }
    Require(IsInteger(own), errInvalidValueType);
    if (type == ValueType::Int) {  // addresses and registers are unsigned, and 32 bits hold them too
        // An Int64 value of 4294967295 therefore passes and arrives as -1, the same 32 bits,
        // whereas OfInteger would refuse it.
        RequireWithin(value.bits, kIntMin, kUnsignedMax);
        return {.i64 = static_cast<std::int32_t>(value.bits)};
    }
    return {.i64 = OfInteger(type, value.bits).bits};
}

void CheckChoice(const Traits& property, const Value& value) {
    if (property.dictionary) {
        Require(EntryOfValue(property, value) || IsCombination(property, value), errInvalidValue);
    }
}

void CheckRange(const Traits& property, const Value& value) {
    CheckChoice(property, value);
    const auto& max = property.Constant(ValueIndex::Max);
    const auto& min = property.Constant(ValueIndex::Min);
    if (IsInteger(property.Type())) {
        // A missing limit is replaced by the value itself, which makes that comparison pass.
        RequireWithin(value.bits, min ? min->bits : value.bits, max ? max->bits : value.bits);
    } else if (property.Type() == ValueType::Double && (min || max)) {
        // NaN compares false with everything and would slip through both limits, so it is refused
        // first. Without limits it is allowed.
        Require(!std::isnan(AsDouble(value)), errInvalidValue);
        Require(!max || !(AsDouble(value) > AsDouble(*max)), errValTooLarge);
        Require(!min || !(AsDouble(value) < AsDouble(*min)), errValTooSmall);
    }
}

void CheckStep(const Traits& property, const Value& value) {
    const auto& step = property.Constant(ValueIndex::Step);
    // A step of 0 or 1 restricts nothing, and skipping it also keeps the remainder below from
    // dividing by zero.
    if (IsInteger(property.Type()) && step && step->bits > 1) {
        const auto& min = property.Constant(ValueIndex::Min);
        // The remainder moved into 0 to step - 1, since % takes the sign of the number. With
        // minimum 5 and step 10, -15 gives -5 and then 5, which matches. Comparing remainders
        // avoids subtracting the minimum, which could overflow.
        const auto phase = [&](std::int64_t number) {
            const std::int64_t rest = number % step->bits;
            return rest < 0 ? rest + step->bits : rest;
        };
        Require(phase(value.bits) == phase(min ? min->bits : 0), errInvalidValue);
    }
}

Value Parse(const Traits& property, std::string_view text) {
    if (property.Type() == ValueType::String) {
        return ParseText(property, text);
    }
    Require(property.Type() != ValueType::Pointer, errInvalidValueType);
    // The whole text is looked up before it is split or read as a number, so an entry may contain
    // a bar or look like a number and still wins.
    if (const auto* entry = FindEntry(property, [&](const DictionaryEntry& e) { return e.text.View() == text; })) {
        return {.bits = entry->bits};
    }
    if (CombinesBits(property) && text.find('|') != std::string_view::npos) {
        return ParseCombination(property, text);
    }
    return ParseNumber(property.Type(), WithoutUnit(property, text));
}

std::optional<std::string> DictionaryText(const Traits& property, const Value& value) {
    if (const DictionaryEntry* entry = EntryOfValue(property, value)) {
        return std::string(entry->text.View());
    }
    // Zero counts as a combination but has no parts to name, so without its own entry it is left
    // to be rendered as a number.
    if (value.bits == 0 || !IsCombination(property, value)) {
        return std::nullopt;
    }
    std::string text;
    std::int64_t missing = value.bits;
    for (const DictionaryEntry& entry : *property.dictionary) {
        // Entries that add no missing bit are skipped, so dictionary order decides the wording:
        // for the value 3, entries 1, 2, 3 would name the first two, but an exact entry has
        // already been returned above. For 7 with entries 1, 2, 3 and 4, the parts are 1, 2 and 4.
        if ((entry.bits & ~value.bits) == 0 && (entry.bits & missing) != 0) {
            text.append(text.empty() ? "" : kBitSeparator).append(entry.text.View());
            missing &= ~entry.bits;
        }
    }
    return text;
}

std::string Render(const Traits& property, const Value& value, std::string_view format) {
    // Binary data bypasses dictionary and format, so that ParseText can take the result back.
    // Empty data gives an empty text and not a bare prefix.
    if (property.Type() == ValueType::String && property.Has(ComponentFlag::Binary)) {
        return value.text.View().empty() ? "" : std::string(kHexPrefix) + ToHex(value.text.View());
    }
    auto text = DictionaryText(property, value);
    if (!text) {
        text = RenderFormatted(property.Type(), value, format.empty() ? property.format.View() : format);
    }
    // A given format that cannot be used leads straight to the plain form, not to the property's
    // display format.
    return text ? *text : RenderPlain(property.Type(), value);
}

std::string RenderPlain(ValueType type, const Value& value) {
    char digits[32];
    switch (type) {
    case ValueType::String:
        return std::string(value.text.View());
    case ValueType::Double:
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // double, which fit well within the buffer.
        return {digits, std::to_chars(digits, std::end(digits), AsDouble(value)).ptr};
    case ValueType::Pointer:
        return std::string(kHexPrefix)
            .append(digits, std::to_chars(digits, std::end(digits), static_cast<std::uint64_t>(value.bits), 16).ptr);
    default:
        return std::to_string(value.bits);
    }
}

std::string ToHex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string digits;
    digits.reserve(2 * bytes.size());
    // The bytes are taken as unsigned, because a negative char from 0x80 up would index outside
    // the digits.
    for (const unsigned char byte : bytes) {
        digits += kDigits[byte >> 4];
        digits += kDigits[byte & 0xF];
    }
    return digits;
}

std::optional<std::string> FromHex(std::string_view digits) {
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes(digits.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char* pair = digits.data() + 2 * i;
        unsigned char byte = 0;
        // Both characters must be consumed, so "4g" fails after its first digit. Either letter
        // case is accepted, and an empty input gives empty bytes, not nullopt.
        if (std::from_chars(pair, pair + 2, byte, 16).ptr != pair + 2) {
            return std::nullopt;
        }
        bytes[i] = static_cast<char>(byte);
    }
    return bytes;
}

}  // namespace kq::props
