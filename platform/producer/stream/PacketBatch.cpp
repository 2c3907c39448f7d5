#include "producer/stream/PacketBatch.h"

#include <netinet/udp.h>

#include <cstring>

namespace kq::producer {

PacketBatch::PacketBatch() : m_memory(std::make_unique_for_overwrite<std::uint8_t[]>(kSlotCount * kSlotPitch)) {
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        Prepare(slot);
    }
}

void PacketBatch::AllowJoining(const os::UdpSocket& socket) {
    socket.SetOption(SOL_UDP, UDP_GRO, 1);
}

void PacketBatch::Prepare(std::size_t slot) {
    Slot& parts = m_slots[slot];
    parts.space = {&m_memory[slot * kSlotPitch], kSlotSize};
    m_headers[slot].msg_hdr = {.msg_name = &parts.sender,
                               .msg_namelen = sizeof(parts.sender),
                               .msg_iov = &parts.space,
                               .msg_iovlen = 1,
                               .msg_control = parts.control.data(),
                               .msg_controllen = parts.control.size()};
}

bool PacketBatch::Receive(const os::UdpSocket& socket) {
    for (std::size_t slot = 0; slot < m_count; ++slot) {
        Prepare(slot);  // the kernel has changed its lengths
    }
    m_count = std::max(recvmmsg(socket.Get(), m_headers.data(), kSlotCount, MSG_DONTWAIT, nullptr), 0);
    return m_count == kSlotCount;
}

std::size_t PacketBatch::DatagramSize(std::size_t slot) {
    cmsghdr* note = CMSG_FIRSTHDR(&m_headers[slot].msg_hdr);
    int size = 0;
    if (note != nullptr && note->cmsg_level == SOL_UDP && note->cmsg_type == UDP_GRO) {
        std::memcpy(&size, CMSG_DATA(note), sizeof(size));
    }
    return size > 0 ? static_cast<std::size_t>(size) : m_headers[slot].msg_len;
}

}  // namespace kq::producer
