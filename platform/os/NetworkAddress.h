#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kq::os {

/// An IPv4 address or mask in host byte order.
using Ipv4 = std::uint32_t;
/// A hardware address in the low 48 bits, its first byte the most significant.
using MacAddress = std::uint64_t;

constexpr Ipv4 kAnyAddress = 0;
constexpr Ipv4 kLimitedBroadcast = 0xFFFFFFFF;
constexpr Ipv4 kLoopbackMask = 0xFF000000;

/// The first three bytes of the hardware address of the maker's cameras.
constexpr std::uint32_t kMakerOui = 0x024B51;

struct Endpoint {
    Ipv4 address = kAnyAddress;
    std::uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
};

constexpr bool IsLoopback(Ipv4 address) {
    return (address & kLoopbackMask) == 0x7F000000;
}

/// Dotted form.
std::string FormatIpv4(Ipv4 address);
std::optional<Ipv4> ParseIpv4(const std::string& text);
/// Six lower-case hexadecimal pairs, separated by colons.
std::string FormatMac(MacAddress mac);

}  // namespace kq::os
