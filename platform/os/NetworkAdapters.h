#pragma once

#include <string>
#include <vector>

#include "os/NetworkAddress.h"

namespace kq::os {

struct AdapterAddress {
    Ipv4 address = 0;
    Ipv4 mask = 0;

    Ipv4 DirectedBroadcast() const { return address | ~mask; }
    bool Contains(Ipv4 other) const { return ((address ^ other) & mask) == 0; }
    bool operator==(const AdapterAddress&) const = default;
};

struct NetworkAdapter {
    std::string name;         ///< such as "eth0"
    std::string description;  ///< the alias that the administrator gave it, or else the name
    MacAddress mac = 0;
    std::vector<AdapterAddress> addresses;  ///< never empty; in the system's order
    std::vector<Ipv4> gateways;
    int mtu = -1;       ///< -1 when unknown
    int speedMbps = 0;  ///< 0 when unknown
    bool dhcp = false;  ///< one of the addresses is leased
    bool loopback = false;

    bool operator==(const NetworkAdapter&) const = default;
};

/// The adapters that are up and have an IPv4 address, loopback included, in the system's order.
/// KQ_NETWORK_INTERFACES, a comma-separated list of names, narrows the list. A failing query gives fewer records.
std::vector<NetworkAdapter> ListNetworkAdapters();

}  // namespace kq::os
