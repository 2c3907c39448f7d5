#include "producer/control/Discovery.h"

#include <array>
#include <map>

namespace kq::producer {
namespace {

using Clock = std::chrono::steady_clock;

/// A camera has one second to answer. On loopback there is no wire to wait for.
constexpr std::chrono::milliseconds kLongestWait{1100};
constexpr std::chrono::milliseconds kLongestLoopbackWait{100};
constexpr std::uint16_t kRequestId = 1;
constexpr int kMostAnswersAtOnce = 4096;

/// A discovery sent from one local address.
struct Probe {
    os::UdpSocket socket;
    const os::NetworkAdapter* adapter = nullptr;
    os::AdapterAddress local;
};

using RecordsById = std::map<std::string, DeviceRecord>;

/// The serial number tells cameras apart that report no hardware address.
std::string DeviceId(const gev::DeviceIdentity& identity) {
    return os::FormatMac(identity.mac) + (identity.serial.empty() ? "" : '_' + identity.serial);
}

std::vector<Probe> SendProbes(const std::vector<os::NetworkAdapter>& adapters, const DeviceRecord* wanted) {
    const gev::Bytes packet = gev::Encode(gev::Command{.opcode = gev::Opcode::Discovery, .id = kRequestId});
    std::vector<Probe> probes;
    for (const os::NetworkAdapter& adapter : adapters) {
        for (const os::AdapterAddress& local : adapter.addresses) {
            os::UdpSocket socket;
            if (socket.Bind({local.address}) && socket.AllowBroadcast()) {
                socket.SendThrough(adapter.name);
                socket.SendTo(packet, {os::kLimitedBroadcast, gev::kControlPort});
                socket.SendTo(packet, {local.DirectedBroadcast(), gev::kControlPort});
                // A camera may put off its answer to a broadcast.
                if (wanted != nullptr && wanted->route.local == local.address) {
                    socket.SendTo(packet, {wanted->route.camera, gev::kControlPort});
                }
                probes.push_back({std::move(socket), &adapter, local});
            }
        }
    }
    return probes;
}

std::optional<gev::DeviceIdentity> ParseAnswer(os::ByteView packet) {
    const auto answer = gev::ParseAcknowledge(packet);
    if (!answer || answer->answers != gev::Opcode::Discovery || answer->id != kRequestId || IsError(answer->status)) {
        return std::nullopt;
    }
    return gev::ParseIdentity(answer->payload);
}

/// Which of two answers for one camera to keep. Anything on the camera's host can answer for it too, but a camera
/// answers from the port of every GigE Vision camera where it can; among those the camera's own subnet is the best way
/// there.
int Preference(const Route& route) {
    return (route.controlPort == gev::kControlPort ? 2 : 0) + (route.link.empty() ? 0 : 1);
}

void CollectAnswers(const Probe& probe, RecordsById& records) {
    std::array<std::uint8_t, gev::kLargestControlPacket> space;
    for (int count = 0; count < kMostAnswersAtOnce; ++count) {
        const auto datagram = probe.socket.Receive(space);
        if (!datagram) {
            return;
        }
        auto identity = ParseAnswer(datagram->bytes);
        if (!identity) {
            continue;
        }
        // Commands go to where the answer came from, whatever it claims.
        identity->address = datagram->sender.address;
        const std::string id = DeviceId(*identity);
        const bool isNeighbour = probe.local.Contains(identity->address);
        const Route route{probe.local.address,
                          identity->address,
                          probe.adapter->mtu,
                          probe.adapter->speedMbps,
                          isNeighbour ? probe.adapter->name : "",
                          datagram->sender.port};
        const auto known = records.find(id);
        const int preference = Preference(route);
        if (known == records.end() || preference > Preference(known->second.route) ||
            (preference == Preference(known->second.route) && isNeighbour)) {
            records[id] = {id, *identity, route, probe.adapter->name};
        }
    }
}

}  // namespace

std::string InterfaceId(const os::NetworkAdapter& adapter) {
    return os::FormatMac(adapter.mac);
}

std::vector<os::NetworkAdapter> AdaptersOf(const std::string& interfaceId) {
    std::vector<os::NetworkAdapter> adapters = os::ListNetworkAdapters();
    std::erase_if(adapters, [&](const os::NetworkAdapter& adapter) { return InterfaceId(adapter) != interfaceId; });
    return adapters;
}

std::vector<DeviceRecord> Discover(const std::vector<os::NetworkAdapter>& adapters, os::Deadline deadline,
                                   const DeviceRecord* wanted) {
    const std::vector<Probe> probes = SendProbes(adapters, wanted);
    const bool onlyLoopback = std::ranges::all_of(adapters, &os::NetworkAdapter::loopback);
    deadline = std::min(deadline, Clock::now() + (onlyLoopback ? kLongestLoopbackWait : kLongestWait));

    std::vector<int> sockets;
    for (const Probe& probe : probes) {
        sockets.push_back(probe.socket.Get());
    }
    RecordsById records;
    while (!probes.empty() && os::WaitReadable(sockets, deadline)) {
        for (const Probe& probe : probes) {
            CollectAnswers(probe, records);
        }
        if ((wanted != nullptr && records.contains(wanted->id)) || Clock::now() > deadline) {
            break;
        }
    }

    std::vector<DeviceRecord> found;
    for (auto& [id, record] : records) {
        found.push_back(std::move(record));
    }
    return found;
}

}  // namespace kq::producer
