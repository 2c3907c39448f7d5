#pragma once

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/NetworkAdapters.h"
#include "os/UdpSocket.h"

namespace kq {

/// The driver only ever speaks UDP.
using CSocket = os::UdpSocket;
using NetworkAdapterInfo = os::NetworkAdapter;

inline std::vector<NetworkAdapterInfo> GetNetworkAdapters() {
    return os::ListNetworkAdapters();
}

inline int GetLastSocketError() {
    return errno;
}

/// In host byte order; all ones, like the broadcast address, for a text that is no address.
inline uint32_t ParseIPv4(const std::string& text) {
    return ntohl(inet_addr(text.c_str()));
}

inline std::string IPToString(uint32_t hostOrderAddress) {
    return os::FormatIpv4(hostOrderAddress);
}

inline std::string MACToString(uint64_t mac) {
    return os::FormatMac(mac);
}

/// 0 unless the text is six hexadecimal bytes separated by colons.
uint64_t MACFromString(std::string_view text);

constexpr bool HasMakerOUI48(uint64_t mac) {
    return (mac >> 24 & 0xFFFFFF) == os::kMakerOui;
}

constexpr bool HasMakerOUI(uint32_t macHigh, uint32_t macLow) {
    return HasMakerOUI48(uint64_t{macHigh} << 32 | macLow);
}

}  // namespace kq
