#pragma once

#include <sys/socket.h>

#include <array>
#include <memory>

#include "os/UdpSocket.h"

namespace kq::producer {

/// Takes many datagrams from a socket with one system call, into memory that it allocates once.
/// Where the kernel has joined consecutive datagrams of one sender (UDP_GRO), it splits them again.
class PacketBatch {
public:
    PacketBatch();

    /// Lets the kernel join datagrams on this socket; from then on it must be read through a batch.
    static void AllowJoining(const os::UdpSocket& socket);

    /// Replaces the content by what is waiting, without blocking. True when more may be waiting.
    bool Receive(const os::UdpSocket& socket);

    /// Calls `visit(os::Endpoint sender, os::ByteView datagram)` in the order of arrival.
    template <typename Visitor>
    void ForEach(Visitor&& visit) {
        for (std::size_t slot = 0; slot < m_count; ++slot) {
            const os::Endpoint sender = os::ToEndpoint(m_slots[slot].sender);
            os::ByteReader joined({&m_memory[slot * kSlotPitch], m_headers[slot].msg_len}, std::endian::native);
            for (const std::size_t size = DatagramSize(slot); joined.Remaining() > 0;) {
                visit(sender, joined.Bytes(std::min(size, joined.Remaining())));
            }
        }
    }

private:
    static constexpr std::size_t kSlotCount = 32;
    /// Holds the largest datagram, joined or not. Only the pages that are used become resident.
    static constexpr std::size_t kSlotSize = 65536;
    /// Keeps the short datagrams of neighbouring slots out of each other's cache sets.
    static constexpr std::size_t kSlotPitch = kSlotSize + 2048;

    struct Slot {
        iovec space;
        sockaddr_in sender;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control;
    };

    std::size_t DatagramSize(std::size_t slot);
    void Prepare(std::size_t slot);

    const std::unique_ptr<std::uint8_t[]> m_memory;
    std::array<Slot, kSlotCount> m_slots{};
    std::array<mmsghdr, kSlotCount> m_headers{};
    std::size_t m_count = 0;
};

}  // namespace kq::producer
