#include "os/NetworkAdapters.h"

#include <linux/ethtool.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "os/ByteCursor.h"
#include "os/Descriptor.h"

// The kernel is asked through netlink: unlike /sys it always describes the caller's own network namespace, and unlike
// getifaddrs() it knows gateways and leases.

namespace kq::os {
namespace {

using AdaptersByIndex = std::map<unsigned, NetworkAdapter>;
using Attributes = std::map<unsigned, ByteView>;

constexpr std::size_t kMacSize = 6;
constexpr std::size_t kLargestNetlinkReply = 32768;

template <typename Record>
Record ReadRecord(ByteReader& reader) {
    Record record{};
    const ByteView bytes = reader.Bytes(sizeof(record));
    if (!bytes.empty()) {
        std::memcpy(&record, bytes.data(), sizeof(record));
    }
    return record;
}

/// The body of a netlink message or attribute whose header has just been read; skips the padding behind it.
ByteView ReadBody(ByteReader& reader, std::size_t totalSize, std::size_t headerSize) {
    const ByteView body = reader.Bytes(totalSize - headerSize);
    reader.Skip(std::min<std::size_t>(NLMSG_ALIGN(totalSize) - totalSize, reader.Remaining()));
    return body;
}

Attributes ReadAttributes(ByteReader& reader) {
    Attributes attributes;
    while (reader.Remaining() > 0) {
        const auto header = ReadRecord<rtattr>(reader);
        attributes[header.rta_type] = ReadBody(reader, header.rta_len, sizeof(header));
    }
    return attributes;
}

/// Visits each row of one of the kernel's tables.
template <typename Row>
void DumpTable(std::uint16_t request, const Row& filter, const std::function<void(const Row&, Attributes&)>& visit) {
    const Descriptor link(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    const struct {
        nlmsghdr header;
        Row row;
    } query{{.nlmsg_len = sizeof(query), .nlmsg_type = request, .nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP}, filter};
    if (!link || send(link.Get(), &query, sizeof(query), 0) < 0) {
        return;
    }
    std::vector<std::uint8_t> reply(kLargestNetlinkReply);
    for (ssize_t size = 0; (size = recv(link.Get(), reply.data(), reply.size(), 0)) > 0;) {
        ByteReader messages(ByteView(reply).first(size), std::endian::native);
        while (messages.Remaining() > 0) {
            const auto header = ReadRecord<nlmsghdr>(messages);
            ByteReader body(ReadBody(messages, header.nlmsg_len, sizeof(header)), std::endian::native);
            if (!messages.Ok() || header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                return;
            }
            const auto row = ReadRecord<Row>(body);
            Attributes attributes = ReadAttributes(body);
            visit(row, attributes);
        }
    }
}

std::string TextOf(ByteView attribute) {
    return ByteReader(attribute, std::endian::native).Text(attribute.size());
}

std::uint32_t NumberOf(ByteView attribute) {
    return ByteReader(attribute, std::endian::native).U32();
}

Ipv4 AddressOf(ByteView attribute) {
    return ByteReader(attribute, std::endian::big).U32();
}

bool IsSelected(const std::string& name) {
    const char* selection = std::getenv("KQ_NETWORK_INTERFACES");
    if (selection == nullptr || *selection == '\0') {
        return true;
    }
    return (',' + std::string(selection) + ',').find(',' + name + ',') != std::string::npos;
}

int LinkSpeedMbps(const std::string& name) {
    const Descriptor probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ethtool_cmd settings{.cmd = ETHTOOL_GSET};
    ifreq request{};
    name.copy(request.ifr_name, IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&settings);
    if (ioctl(probe.Get(), SIOCETHTOOL, &request) != 0) {
        return 0;
    }
    return std::max(0, static_cast<int>(ethtool_cmd_speed(&settings)));  // unknown is -1
}

AdaptersByIndex ReadLinks() {
    AdaptersByIndex adapters;
    DumpTable<ifinfomsg>(RTM_GETLINK, {}, [&](const ifinfomsg& link, Attributes& attributes) {
        const std::string name = TextOf(attributes[IFLA_IFNAME]);
        if ((link.ifi_flags & IFF_UP) == 0 || !IsSelected(name)) {
            return;
        }
        const std::string alias = TextOf(attributes[IFLA_IFALIAS]);
        adapters[link.ifi_index] = {
            .name = name,
            .description = alias.empty() ? name : alias,
            .mac = ByteReader(attributes[IFLA_ADDRESS], std::endian::big).Unsigned(kMacSize),
            .mtu = attributes.contains(IFLA_MTU) ? static_cast<int>(NumberOf(attributes[IFLA_MTU])) : -1,
            .speedMbps = LinkSpeedMbps(name),
            .loopback = (link.ifi_flags & IFF_LOOPBACK) != 0};
    });
    return adapters;
}

void AddAddresses(AdaptersByIndex& adapters) {
    DumpTable<ifaddrmsg>(RTM_GETADDR, {.ifa_family = AF_INET}, [&](const ifaddrmsg& row, Attributes& attributes) {
        if (const auto adapter = adapters.find(row.ifa_index); adapter != adapters.end()) {
            const auto mask = static_cast<Ipv4>(~std::uint64_t{0} << (32 - row.ifa_prefixlen));
            adapter->second.addresses.push_back({AddressOf(attributes[IFA_LOCAL]), mask});
            adapter->second.dhcp |= (row.ifa_flags & IFA_F_PERMANENT) == 0;
        }
    });
}

void AddGateways(AdaptersByIndex& adapters) {
    DumpTable<rtmsg>(RTM_GETROUTE, {.rtm_family = AF_INET}, [&](const rtmsg& route, Attributes& attributes) {
        const auto adapter = adapters.find(NumberOf(attributes[RTA_OIF]));
        if (adapter != adapters.end() && route.rtm_dst_len == 0 && attributes.contains(RTA_GATEWAY)) {
            adapter->second.gateways.push_back(AddressOf(attributes[RTA_GATEWAY]));
        }
    });
}

}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
    AdaptersByIndex adapters = ReadLinks();
    AddAddresses(adapters);
    AddGateways(adapters);

    std::vector<NetworkAdapter> list;
    for (auto& [index, adapter] : adapters) {
        if (!adapter.addresses.empty()) {
            list.push_back(std::move(adapter));
        }
    }
    return list;
}

}  // namespace kq::os
