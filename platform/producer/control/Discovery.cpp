#include "producer/control/Discovery.h"

#include <array>
#include <functional>
#include <map>

namespace kq::producer {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLongestWait{1100};
constexpr std::chrono::milliseconds kLongestLoopbackWait{100};
constexpr std::uint16_t kRequestId = 1;
constexpr int kMostAnswersAtOnce = 4096;
/// The limited and the directed broadcast: every camera on the adapter hears both.
constexpr std::size_t kBroadcastsPerProbe = 2;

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

std::optional<Probe> OpenProbe(const os::NetworkAdapter& adapter, const os::AdapterAddress& local) {
    os::UdpSocket socket;
    if (!socket.Bind({local.address}) || !socket.AllowBroadcast()) {
        return std::nullopt;
    }
    socket.SendThrough(adapter.name);
    return Probe{std::move(socket), &adapter, local};
}

void SendDiscovery(const Probe& probe, os::Ipv4 destination) {
    const gev::Bytes packet = gev::Encode(gev::Command{.opcode = gev::Opcode::Discovery, .id = kRequestId});
    probe.socket.SendTo(packet, {destination, gev::kControlPort});
}

std::vector<Probe> SendProbes(const std::vector<os::NetworkAdapter>& adapters, const DeviceRecord* wanted) {
    std::vector<Probe> probes;
    for (const os::NetworkAdapter& adapter : adapters) {
        for (const os::AdapterAddress& local : adapter.addresses) {
            std::optional<Probe> probe = OpenProbe(adapter, local);
            if (!probe) {
                continue;
            }
            gev::HoldAnswersOfEveryCamera(probe->socket, kBroadcastsPerProbe);
            SendDiscovery(*probe, os::kLimitedBroadcast);
            SendDiscovery(*probe, local.DirectedBroadcast());
            // A camera may put off its answer to a broadcast.
            if (wanted != nullptr && wanted->route.local == local.address) {
                SendDiscovery(*probe, wanted->route.camera);
            }
            probes.push_back(std::move(*probe));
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

/// A camera has one second to answer. On loopback there is no wire to wait for.
os::Deadline WithinAnswerTime(const std::vector<os::NetworkAdapter>& adapters, os::Deadline deadline) {
    const bool onlyLoopback = std::ranges::all_of(adapters, &os::NetworkAdapter::loopback);
    return std::min(deadline, Clock::now() + (onlyLoopback ? kLongestLoopbackWait : kLongestWait));
}

/// Reads the answers as they come, until the deadline or until those read so far are enough.
RecordsById Collect(const std::vector<Probe>& probes, os::Deadline deadline,
                    const std::function<bool(const RecordsById&)>& isEnough) {
    std::vector<int> sockets;
    for (const Probe& probe : probes) {
        sockets.push_back(probe.socket.Get());
    }
    RecordsById records;
    while (!probes.empty() && os::WaitReadable(sockets, deadline)) {
        for (const Probe& probe : probes) {
            CollectAnswers(probe, records);
        }
        if (isEnough(records) || Clock::now() > deadline) {
            break;
        }
    }
    return records;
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
    const auto hasWanted = [wanted](const RecordsById& records) {
        return wanted != nullptr && records.contains(wanted->id);
    };
    RecordsById records = Collect(SendProbes(adapters, wanted), WithinAnswerTime(adapters, deadline), hasWanted);
    std::vector<DeviceRecord> found;
    for (auto& [id, record] : records) {
        found.push_back(std::move(record));
    }
    return found;
}

std::optional<DeviceRecord> AskWhereLastSeen(const std::vector<os::NetworkAdapter>& adapters, const DeviceRecord& last,
                                             os::Deadline deadline) {
    std::vector<Probe> probes;
    for (const os::NetworkAdapter& adapter : adapters) {
        const auto local = std::ranges::find(adapter.addresses, last.route.local, &os::AdapterAddress::address);
        if (local != adapter.addresses.end() && last.route.camera != 0 && probes.empty()) {
            if (std::optional<Probe> probe = OpenProbe(adapter, *local)) {
                SendDiscovery(*probe, last.route.camera);
                probes.push_back(std::move(*probe));
            }
        }
    }
    // Only what is at that address answers, and it answers once.
    RecordsById records = Collect(probes, WithinAnswerTime(adapters, deadline),
                                  [](const RecordsById& answers) { return !answers.empty(); });
    const auto answer = records.find(last.id);
    if (answer == records.end() || answer->second.route.camera != last.route.camera) {
        return std::nullopt;
    }
    return std::move(answer->second);
}

}  // namespace kq::producer
