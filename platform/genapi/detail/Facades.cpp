#include "genapi/detail/Facades.h"

#include <algorithm>
#include <climits>

namespace GenApi::detail {
namespace {

struct AddressNotation {
    int bytes;
    char separator;
    int base;
};

std::optional<AddressNotation> NotationOf(ERepresentation representation) {
    switch (representation) {
    case IPV4Address:
        return AddressNotation{.bytes = 4, .separator = '.', .base = 10};
    case MACAddress:
        return AddressNotation{.bytes = 6, .separator = ':', .base = 16};
    default:
        return std::nullopt;
    }
}

/// Steps count from the minimum, or from zero when there is none.
int64_t FirstStep(Node& node) {
    const int64_t min = node.Min().Int();
    return min == kMinInteger ? 0 : min;
}

}  // namespace

void VerifyLimits(Node& node, Number value) {
    const Number min = node.Min();
    const Number max = node.Max();
    if (value < min || max < value || std::isnan(value.Float())) {
        node.Fail<GenICam::OutOfRangeException>(value.Text() + " is not between " + min.Text() + " and " + max.Text());
    }
}

void VerifyIncrement(Node& node, int64_t value) {
    const int64_t inc = node.Inc();
    if (inc <= 1) {
        return;
    }
    const int64_t first = FirstStep(node);
    const uint64_t distance =
        static_cast<uint64_t>(std::max(value, first)) - static_cast<uint64_t>(std::min(value, first));
    if (distance % static_cast<uint64_t>(inc) != 0) {
        node.Fail<GenICam::OutOfRangeException>(std::to_string(value) + " is not " + std::to_string(first) +
                                                " plus a multiple of " + std::to_string(inc));
    }
}

int64_t NearestStep(Node& node, double value) {
    const auto inc = static_cast<double>(node.Inc());
    if (inc <= 1) {
        return Number(value).Int();
    }
    const auto first = static_cast<double>(FirstStep(node));
    const double nearest = first + std::round((value - first) / inc) * inc;
    const double max = node.Max().Float();
    return Number(nearest > max && std::round(value) <= max ? nearest - inc : nearest).Int();
}

std::optional<ERepresentation> LoadRepresentation(const Element& element) {
    static constexpr Keyword<std::optional<ERepresentation>> kRepresentations[] = {
        {"Linear", Linear},       {"Logarithmic", Logarithmic}, {"Boolean", Boolean},      {"PureNumber", PureNumber},
        {"HexNumber", HexNumber}, {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
    return element.Choice("Representation", kRepresentations, {});
}

gcstring IntegerToText(int64_t value, ERepresentation representation) {
    const auto notation = NotationOf(representation);
    if (!notation) {
        return representation == HexNumber ? "0x" + HexText(value) : std::to_string(value);
    }
    gcstring text;
    for (int i = notation->bytes - 1; i >= 0; --i) {
        const auto byte = static_cast<uint8_t>(value >> (i * CHAR_BIT));
        text += notation->base == 16 ? HexText(byte, 2) : std::to_string(byte);
        text += notation->separator;
    }
    text.pop_back();
    return text;
}

std::optional<int64_t> ParseAddress(std::string_view text, ERepresentation representation) {
    const auto notation = NotationOf(representation);
    if (!notation || std::ranges::count(text, notation->separator) != notation->bytes - 1) {
        return std::nullopt;
    }
    int64_t address = 0;
    for (int i = 0; i < notation->bytes; ++i) {
        const size_t end = text.find(notation->separator);
        const auto byte = ParseUnsigned(text.substr(0, end), notation->base);
        if (!byte || *byte > UINT8_MAX) {
            return std::nullopt;
        }
        address = address << CHAR_BIT | static_cast<int64_t>(*byte);
        text.remove_prefix(end + 1);  // nothing after the last byte, where `end` is npos
    }
    return address;
}

}  // namespace GenApi::detail
