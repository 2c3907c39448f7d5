#include "os/NetworkAddress.h"

#include <arpa/inet.h>

#include <cstdio>

namespace kq::os {

std::string FormatIpv4(Ipv4 address) {
    const in_addr raw{.s_addr = htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof(text));
    return text;
}

std::optional<Ipv4> ParseIpv4(const std::string& text) {
    in_addr raw{};
    if (inet_pton(AF_INET, text.c_str(), &raw) != 1) {
        return std::nullopt;
    }
    return ntohl(raw.s_addr);
}

std::string FormatMac(MacAddress mac) {
    const auto byte = [mac](int index) { return static_cast<unsigned>(mac >> (40 - 8 * index) & 0xFF); };
    char text[sizeof("00:00:00:00:00:00")] = {};
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", byte(0), byte(1), byte(2), byte(3), byte(4),
                  byte(5));
    return text;
}

}  // namespace kq::os
