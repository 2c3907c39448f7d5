/*
 * Sends stream packets over UDP by one of two ways. Without faults, a whole batch goes out in one
 * system call, with runs of like-sized packets joined into segmented datagrams if asked for. With
 * faults, each packet is copied, then perhaps edited, dropped, doubled, swapped or delayed, and
 * sent by itself. Delayed packets pass to a thread that holds them in a queue ordered by due time.
 */
#include "kqcamsim/engine/PacketSender.h"

#include <netinet/udp.h>
#include <sys/socket.h>

#include <cstring>

namespace kq::sim {
namespace {

constexpr std::size_t kPartsPerPacket = 2;

// An iovec has no const form; the cast is sound because sending only reads the bytes.
iovec PartOf(os::ByteView bytes) {
    return {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
}

/// How many of the first packets can be cut from one datagram: those of the first one's size, and one shorter one.
std::size_t SegmentCount(std::span<const OutgoingPacket> packets) {
    // Sizes 1500, 1500, 800, 800 give 3: the shorter packet may only come last, since the kernel
    // cuts at one fixed size. There must be at least one packet.
    const std::size_t size = packets.front().Size();
    std::size_t count = 1;
    while (count < packets.size() && packets[count - 1].Size() == size && packets[count].Size() <= size) {
        ++count;
    }
    return count;
}

void SendBatch(const os::UdpSocket& socket, std::span<const OutgoingPacket> packets, os::Endpoint destination,
               bool segmented) {
    // The kernel's control buffer begins with a cmsghdr, so the bytes need its alignment.
    struct SegmentNote {
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> bytes;
    };
    std::array<iovec, kPartsPerPacket * PacketSender::kMostPackets> parts;
    std::array<mmsghdr, PacketSender::kMostPackets> messages;
    std::array<SegmentNote, PacketSender::kMostPackets> notes{};
    sockaddr_in address = os::ToSocketAddress(destination);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        parts.at(kPartsPerPacket * i) = PartOf(packets[i].header);
        parts.at(kPartsPerPacket * i + 1) = PartOf(packets[i].payload);
    }

    std::size_t messageCount = 0;
    // Counts messages and packets separately, as one message may take several packets. Each
    // message points at its own stretch of the shared parts array.
    for (std::size_t first = 0; first < packets.size(); ++messageCount) {
        const std::size_t count = segmented ? SegmentCount(packets.subspan(first)) : 1;
        msghdr& message = messages[messageCount].msg_hdr;
        message = {.msg_name = &address,
                   .msg_namelen = sizeof(address),
                   .msg_iov = &parts[kPartsPerPacket * first],
                   .msg_iovlen = kPartsPerPacket * count};
        if (count > 1) {
            message.msg_control = notes[messageCount].bytes.data();
            message.msg_controllen = notes[messageCount].bytes.size();
            // Tells the kernel where to cut: after every so many bytes, header and payload
            // together. A message of one packet needs no such note.
            const auto size = static_cast<std::uint16_t>(packets[first].Size());
            cmsghdr* note = CMSG_FIRSTHDR(&message);
            note->cmsg_len = CMSG_LEN(sizeof(size));
            note->cmsg_level = SOL_UDP;
            note->cmsg_type = UDP_SEGMENT;
            std::memcpy(CMSG_DATA(note), &size, sizeof(size));
        }
        first += count;
    }
    // The kernel has copied the bytes when this returns, so the local arrays and the caller's
    // buffers need not live longer.
    sendmmsg(socket.Get(), messages.data(), messageCount, 0);
}

}  // namespace

std::size_t PacketSender::Send(std::span<const OutgoingPacket> packets, os::Endpoint destination, const Faults& faults,
                               bool segmented) {
    // Nothing is sent, and every packet counts as lost on purpose.
    if (faults.silent) {
        return packets.size();
    }
    // The path MTU counts as a fault only if it differs from the default. One active fault is
    // enough to give up batching and segmentation.
    if (faults.loss > 0 || faults.reordering > 0 || faults.duplication > 0 || faults.longestDelay.count() > 0 ||
        faults.editStreamPacket || faults.pathMtu != Faults{}.pathMtu) {
        return SendWithFaults(packets, destination, faults);
    }
    SendBatch(m_socket, packets, destination, segmented);
    return 0;
}

std::size_t PacketSender::SendWithFaults(std::span<const OutgoingPacket> packets, os::Endpoint destination,
                                         const Faults& faults) {
    std::vector<Bytes> survivors;
    std::size_t lost = 0;
    for (const OutgoingPacket& packet : packets) {
        Bytes bytes;
        os::ByteWriter(bytes, gev::kWireOrder).Bytes(packet.header).Bytes(packet.payload);
        if (faults.editStreamPacket) {
            faults.editStreamPacket(bytes);
        }
        // A packet that the edit emptied counts as lost. One whose size with headers equals the
        // path MTU still goes out.
        if (bytes.empty() || Happens(faults.loss) || bytes.size() + gev::kIpAndUdpHeaderSize > faults.pathMtu) {
            ++lost;
        } else {
            // The copy lands right behind its original; only reordering or delays can part them.
            survivors.insert(survivors.end(), Happens(faults.duplication) ? 2 : 1, bytes);
        }
    }
    for (std::size_t i = 0; i < survivors.size(); ++i) {
        if (Happens(faults.reordering)) {
            // Swaps with a packet from i to the end, never with one already handed on. The draw
            // may pick i itself, which changes nothing.
            std::swap(survivors[i], survivors[std::uniform_int_distribution(i, survivors.size() - 1)(m_random)]);
        }
        if (faults.longestDelay.count() > 0) {
            SendAfterDelay(std::move(survivors[i]), destination, faults);
        } else {
            m_socket.SendTo(survivors[i], destination);
        }
    }
    return lost;
}

void PacketSender::SendAfterDelay(Bytes packet, os::Endpoint destination, const Faults& faults) {
    // The extra thread exists only from the first delayed packet on.
    if (!m_delayLine) {
        m_delayLine = std::make_unique<DelayLine>(m_socket);
    }
    // Both ends are included, and the shortest delay must not exceed the longest.
    std::uniform_int_distribution delay(faults.shortestDelay.count(), faults.longestDelay.count());
    m_delayLine->Send(std::move(packet), destination, Clock::now() + std::chrono::microseconds(delay(m_random)));
}

// The thread is declared last and so starts last, when the lock and queue that it uses exist.
DelayLine::DelayLine(const os::UdpSocket& socket) : m_socket(socket), m_thread([this] { Run(); }) {}

// The flag is set under the lock so that the thread cannot miss it between its check and its wait.
// Packets still held are dropped, not sent.
DelayLine::~DelayLine() {
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void DelayLine::Send(Bytes packet, os::Endpoint destination, Clock::time_point due) {
    {
        const std::lock_guard lock(m_lock);
        // The running number keeps packets with equal due times in the order they were handed
        // over.
        m_held.push({due, m_handed++, std::move(packet), destination});
    }
    m_changed.notify_one();
}

// After each wait the loop looks at everything again, so a spurious wake-up does no harm and a new
// packet with an earlier due time is noticed.
void DelayLine::Run() {
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        if (m_held.empty()) {
            m_changed.wait(lock);
        } else if (const Clock::time_point due = m_held.top().due; due > Clock::now()) {
            m_changed.wait_until(lock, due);
        } else {
            // Copied because the queue gives only const access to its top.
            const Held held = m_held.top();
            m_held.pop();
            // Sending happens without the lock, so threads that hand over packets need not wait
            // for the socket.
            lock.unlock();
            m_socket.SendTo(held.packet, held.destination);
            lock.lock();
        }
    }
}

}  // namespace kq::sim
