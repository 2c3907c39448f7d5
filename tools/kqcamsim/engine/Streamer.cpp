/*
 * Turns a channel's due shots into packets and sends them at the pace of a link. Run() makes a
 * block without the device's lock, checks that the acquisition is still the same one, puts the
 * block into the history and transmits it in bursts. Resend() runs on the control thread and takes
 * its packets from that history, so SendBurst() serves both threads, each with a sender of its
 * own.
 */
#include "kqcamsim/engine/Streamer.h"

namespace kq::sim {
namespace {

using namespace std::chrono_literals;
using gev::Status;

/// The link is a gigabit one, or as much faster as the frame rate needs.
constexpr double kGigabitBytesPerSecond = 125e6;
constexpr double kLinkHeadroom = 1.25;
/// From this rate on, speed matters more than what a packet capture shows.
constexpr double kSegmentingBytesPerSecond = 50e6;

constexpr Clock::duration kLongestBurst = 1ms;
constexpr Clock::duration kShortestPause = 200us;
constexpr Clock::duration kLongestArrears = 2ms;

constexpr std::size_t kMostHistoryBlocks = 256;
constexpr std::size_t kMostHistoryBytes = 64 << 20;

}  // namespace

std::uint32_t Streamer::Block::PacketCount() const {
    // Rounds the data up to whole packets and adds the leader and the trailer. With 1464 bytes per
    // packet, 1,000,000 bytes need 684 data packets and 686 in all; empty data leaves 2.
    return static_cast<std::uint32_t>((data->size() + BytesPerPacket() - 1) / BytesPerPacket() + 2);
}

OutgoingPacket Streamer::Block::Packet(std::uint32_t index, Status status) const {
    const auto header = [&](gev::PacketFormat format) { return gev::EncodeStreamHeader(status, id, format, index); };
    if (index == 0) {
        return {header(gev::PacketFormat::Leader), leader};
    }
    if (index == PacketCount() - 1) {
        return {header(gev::PacketFormat::Trailer), trailer};
    }
    // Data packets count from 1. In the example above, packet 684 starts at byte 999,912 and
    // carries the last 88.
    const os::ByteView rest = os::ByteView(*data).subspan((index - 1) * BytesPerPacket());
    return {header(gev::PacketFormat::Data), rest.first(std::min(rest.size(), BytesPerPacket()))};
}

Streamer::Streamer(Device& device, std::uint32_t channel, os::Ipv4 address)
    : m_device(device), m_channel(channel), m_socket({address}) {
    m_device.Lock()->SetSourcePort(channel, m_socket.LocalEndpoint().port);
    m_thread = std::thread([this] { Run(); });
}

Streamer::~Streamer() {
    {
        // The lock has to be released before the join, since the thread needs it to see the flag
        // and leave.
        const auto device = m_device.Lock();
        m_stopping = true;
        device->NotifyChanged();
    }
    m_thread.join();
}

void Streamer::Run() {
    auto device = m_device.Lock();
    while (!m_stopping) {
        if (const os::Deadline due = device->NextShotAt(m_channel); due > Clock::now()) {
            device->Wait(device, due);
            continue;
        }
        const Shot shot = device->TakeShot(m_channel);
        const StreamRoute route = device->RouteOf(m_channel).value();
        // Noted before the lock is released, because the acquisition may stop or restart while the
        // frame is being made.
        const std::uint64_t epoch = device->AcquisitionEpoch();
        device.lock.unlock();
        const std::shared_ptr<Block> block = MakeBlock(shot, route);
        device = m_device.Lock();

        // Once a stop has been acknowledged no frame begins; one that has begun is finished.
        if (epoch == device->AcquisitionEpoch()) {
            // Frames of 5,000,000 bytes at 30 per second make 150e6 bytes per second and are paced
            // at 187.5e6. Frames of 1,000,000 bytes at 10 per second get the gigabit floor of
            // 125e6.
            const double bytesPerSecond = static_cast<double>(block->data->size()) * device->FrameRate();
            block->segmented = device->Config().joinsPackets && bytesPerSecond >= kSegmentingBytesPerSecond;
            // Goes into the history first, so that a resend request during the transmission finds
            // it.
            Remember(block);
            Transmit(device, *block, std::max(bytesPerSecond * kLinkHeadroom, kGigabitBytesPerSecond));
        }
    }
}

std::shared_ptr<Streamer::Block> Streamer::MakeBlock(const Shot& shot, const StreamRoute& route) const {
    auto data = Develop(shot);
    const gev::Trailer trailer{.type = shot.leader.type,
                               .height = shot.leader.height,
                               .chunkPayloadSize = static_cast<std::uint32_t>(data->size())};
    return std::make_shared<Block>(
        Block{shot.block, route, gev::Encode(shot.leader), std::move(data), gev::Encode(trailer)});
}

void Streamer::Remember(std::shared_ptr<Block> block) {
    // Makes room before adding, and the byte limit spares the newest block. Frames of 40 MiB thus
    // stay two at a time: at 80 MiB the older one goes, and the new one brings the sum back to 80.
    while (m_history.size() >= kMostHistoryBlocks || (m_history.size() > 1 && m_historyBytes > kMostHistoryBytes)) {
        m_historyBytes -= m_history.front()->data->size();
        m_history.pop_front();
    }
    m_historyBytes += block->data->size();
    m_history.push_back(std::move(block));
}

void Streamer::Transmit(Device::Locked& device, Block& block, double bytesPerSecond) {
    const auto wireTime = std::chrono::duration<double>(static_cast<double>(block.BytesPerPacket()) / bytesPerSecond);
    // At least 1 ns, as the burst is found by dividing by it. Without a packet delay, 1464 bytes
    // at 125e6 bytes per second take 11.712 us, so 85 packets fit into 1 ms.
    const auto perPacket =
        std::max(std::chrono::duration_cast<Clock::duration>(wireTime) + block.route.packetDelay, 1ns);
    const auto burst = static_cast<std::uint32_t>(std::max<Clock::rep>(kLongestBurst / perPacket, 1));
    os::Deadline due = Clock::now();
    while (block.packetsSent < block.PacketCount()) {
        // Looked up again in each round, since SendBurst() lets go of the lock and the route may
        // change meanwhile. A frame cut short here is not counted as sent.
        const auto route = device->RouteOf(m_channel);
        if (m_stopping || !route || route->epoch != block.route.epoch) {
            return;
        }
        if (due - Clock::now() > kShortestPause) {
            device->Wait(device, due);
            continue;
        }
        const std::uint32_t count = SendBurst(device, m_sender, block, block.packetsSent, burst, Status::Success);
        // Counts on from the old deadline rather than from now, so that lost time is caught up,
        // but only 2 ms of it. A long stall would otherwise end in a flood of packets.
        due = std::max(due, Clock::now() - kLongestArrears) + count * perPacket;
    }
    ++device->GetCounters().framesSent;
}

std::uint32_t Streamer::SendBurst(Device::Locked& device, PacketSender& sender, Block& block, std::uint32_t first,
                                  std::uint32_t most, Status status) {
    // At least one packet, even if it is larger than kMostBytes, so that the callers' loops
    // advance, and no more than the array holds.
    const std::size_t fitting =
        std::clamp<std::size_t>(PacketSender::kMostBytes / block.route.packetSize, 1, PacketSender::kMostPackets);
    const auto count = std::min({most, block.PacketCount() - first, static_cast<std::uint32_t>(fitting)});
    std::array<OutgoingPacket, PacketSender::kMostPackets> packets;
    for (std::uint32_t i = 0; i < count; ++i) {
        packets[i] = block.Packet(first + i, status);
    }
    // Raised before the lock is released, so that Resend() may already serve these packets. The
    // maximum keeps a resend from lowering it.
    block.packetsSent = std::max(block.packetsSent, first + count);
    const auto faults = device->GetFaults();
    // A new frame's leader goes out under the same hold of the lock in which Run() compared the
    // epochs, so no stop can come between the two.
    if (first != 0) {
        device.lock.unlock();
    }
    const std::size_t lost = sender.Send({packets.data(), count}, block.route.destination, *faults, block.segmented);
    if (first != 0) {
        device = m_device.Lock();
    }
    device->GetCounters().packetsLost += lost;
    return count;
}

void Streamer::Resend(const gev::ResendRequest& request) {
    auto device = m_device.Lock();
    ++device->GetCounters().resendRequests;
    const auto route = device->RouteOf(m_channel);
    if (!route || !device->Offers(gev::CapabilityBit::PacketResend)) {
        return;
    }
    // Searched from the newest back, as 16-bit ids come round again. The epoch keeps out frames
    // that were made for an earlier route.
    const auto found = std::find_if(m_history.rbegin(), m_history.rend(), [&](const auto& block) {
        return block->id == request.block && block->route.epoch == route->epoch;
    });
    if (found == m_history.rend()) {
        const auto block = static_cast<std::uint16_t>(request.block);
        m_socket.SendTo(
            gev::EncodeStreamHeader(Status::PacketUnavailable, block, gev::PacketFormat::Data, request.first),
            route->destination);
        return;
    }
    // A reference of its own, as Remember() may drop the block from the history while SendBurst()
    // has released the lock.
    const std::shared_ptr<Block> block = *found;
    const Status status =
        device->HasEnabled(gev::ConfigurationBit::ExtendedStatus) ? Status::PacketResend : Status::Success;
    // Added in 64 bits, so that a last index of 0xFFFFFFFF does not wrap to 0, and limited to the
    // packets already sent, so that a resend does not run ahead of the frame.
    const auto end =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(request.last + std::uint64_t{1}, block->packetsSent));
    for (std::uint32_t next = request.first; next < end;) {
        const std::uint32_t count = SendBurst(device, m_resender, *block, next, end - next, status);
        device->GetCounters().packetsResent += count;
        next += count;
    }
}

void Streamer::SendTestPacket() {
    const auto device = m_device.Lock();
    // A packet larger than the path's MTU is silently dropped, so a host that tries sizes finds
    // the limit.
    if (const auto route = device->RouteOf(m_channel); route && route->packetSize <= device->GetFaults()->pathMtu) {
        // Its header is that of a data packet of block 0, which no frame has.
        Bytes packet(route->packetSize - gev::kIpAndUdpHeaderSize);
        std::ranges::copy(gev::EncodeStreamHeader(Status::Success, 0, gev::PacketFormat::Data, 0), packet.begin());
        m_socket.SendTo(packet, route->destination);
    }
}

bool Streamer::SendDatagram(os::ByteView datagram) {
    const auto route = m_device.Lock()->RouteOf(m_channel);
    return route && m_socket.SendTo(datagram, route->destination);
}

}  // namespace kq::sim
