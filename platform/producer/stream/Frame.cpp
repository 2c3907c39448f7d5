#include "producer/stream/Frame.h"

namespace kq::producer {
namespace {

/// Leader and trailer.
constexpr std::uint32_t kFramingPackets = 2;

}  // namespace

void Frame::Open(Buffer& buffer, const gev::StreamPacket& first, std::size_t bytesPerPacket) {
    auto packets = std::move(m_packets);  // keeps its memory from block to block
    *this = {};
    m_buffer = &buffer;
    m_block = first.block;
    m_extendedIds = first.extendedIds;
    m_bytesPerPacket = bytesPerPacket;
    m_packets = std::move(packets);
    m_packets.assign(PacketsFor(buffer.memory.size()) + kFramingPackets, 0);
}

Frame::Outcome Frame::Store(const gev::StreamPacket& packet, bool resent) {
    if (packet.id < m_frontier && !IsMissing(packet.id)) {
        return Outcome::Duplicate;
    }
    bool stored = false;
    if (packet.format == gev::PacketFormat::Data) {
        stored = StoreData(packet);
    } else if (packet.format == gev::PacketFormat::Leader) {
        stored = StoreLeader(packet);
    } else if (packet.format == gev::PacketFormat::Trailer) {
        stored = StoreTrailer(packet);
    }
    if (!stored) {
        return Outcome::Rejected;
    }
    MarkReceived(packet, resent);
    return Outcome::Stored;
}

bool Frame::StoreLeader(const gev::StreamPacket& packet) {
    const auto leader = gev::ParseLeader(packet.payload);
    if (packet.id != 0 || !leader) {
        return false;
    }
    m_leader = leader;
    m_corrupt |= leader->ImageSize(leader->height) > m_buffer->memory.size();
    return true;
}

bool Frame::StoreData(const gev::StreamPacket& packet) {
    const std::size_t size = packet.payload.size();
    if (packet.id == 0 || size == 0 || packet.id > gev::kPacketIdMask || (HasTrailer() && packet.id >= m_trailerId)) {
        return false;
    }
    const bool setsPacketSize = !HasData() && (packet.id == 1 || size > m_bytesPerPacket);
    const std::size_t bytesPerPacket = setsPacketSize ? size : m_bytesPerPacket;
    const std::size_t offset = (packet.id - 1) * bytesPerPacket;
    const std::span<std::uint8_t> memory = m_buffer->memory;
    if (offset >= memory.size()) {
        return false;  // if the block is really that long, its trailer will say so
    }
    m_bytesPerPacket = bytesPerPacket;
    if (size != bytesPerPacket) {
        m_corrupt |= size > bytesPerPacket || m_shortPacketId != 0;
        m_shortPacketId = packet.id;
    }
    std::memcpy(&memory[offset], packet.payload.data(), std::min(size, memory.size() - offset));
    m_end = std::max(m_end, offset + size);
    return true;
}

bool Frame::StoreTrailer(const gev::StreamPacket& packet) {
    if (packet.id == 0 || HasTrailer()) {
        return false;
    }
    if (packet.id < m_frontier || packet.id - 1 > PacketsFor(m_buffer->memory.size())) {
        m_corrupt = true;
        return false;
    }
    m_trailerId = packet.id;
    m_trailer = gev::ParseTrailer(packet.payload);
    return true;
}

std::uint8_t& Frame::StateOf(std::uint32_t id) {
    if (id >= m_packets.size()) {  // the packets are smaller than was guessed
        m_packets.resize(std::size_t{id} + 1);
    }
    return m_packets[id];
}

void Frame::MarkReceived(const gev::StreamPacket& packet, bool resent) {
    std::uint8_t& state = StateOf(packet.id);
    m_recovered += state > 0 && resent ? 1 : 0;
    state = kReceived;
    ++m_received;
    m_frontier = std::max(m_frontier, packet.id + 1);
}

void Frame::NoteRequest(std::uint32_t first, std::uint32_t last) {
    ++m_requests;
    for (std::uint32_t id = first; id <= last; ++id) {
        std::uint8_t& state = StateOf(id);
        state += state < kReceived - 1 ? 1 : 0;
    }
}

std::optional<std::uint64_t> Frame::Timestamp() const {
    return m_leader ? std::optional(m_leader->timestamp) : std::nullopt;
}

std::uint32_t Frame::PacketsFor(std::uint64_t bytes) const {
    const std::uint64_t count = bytes / m_bytesPerPacket + (bytes % m_bytesPerPacket != 0 ? 1 : 0);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, gev::kPacketIdMask));
}

std::uint32_t Frame::TrailerId() const {
    if (HasTrailer()) {
        return m_trailerId;
    }
    if (m_shortPacketId != 0) {
        return m_frontier;
    }
    const bool isImage = m_leader && m_leader->type == gev::PayloadType::Image;
    const std::size_t room = m_buffer->memory.size();
    const std::uint64_t size = isImage ? std::min<std::uint64_t>(PromisedSize(), room) + m_leader->paddingY : room;
    return std::max(PacketsFor(size) + 1, m_frontier);
}

std::size_t Frame::BytesOutstanding() const {
    const std::uint64_t promised = PromisedSize();
    return HasTrailer() || promised < m_end ? 0 : promised - m_end;
}

/// A camera may end an image early, and then says so in the trailer.
std::uint32_t Frame::DeliveredHeight() const {
    const std::uint32_t announced = m_leader ? m_leader->height : 0;
    return m_trailer.height == 0 ? announced : std::min(m_trailer.height, announced);
}

/// The least that leader and trailer say the block holds.
std::uint64_t Frame::PromisedSize() const {
    const std::uint64_t image = m_leader ? m_leader->ImageSize(DeliveredHeight()) : 0;
    return std::max<std::uint64_t>(image, m_trailer.chunkPayloadSize);
}

Delivery Frame::Result() const {
    const std::size_t room = m_buffer->memory.size();
    const std::uint64_t promised = PromisedSize();
    // What a camera adds to the last packet beyond the promised size is padding.
    const bool isPadded =
        promised > 0 && promised < m_end && m_end - promised < m_bytesPerPacket &&
        (m_trailer.chunkPayloadSize != 0 || (m_leader->type == gev::PayloadType::Image && m_end > room));
    const std::size_t size = isPadded ? promised : m_end;
    const bool shortPacketIsLast = m_shortPacketId == 0 || m_shortPacketId + (HasTrailer() ? 2 : 1) == m_frontier;

    Delivery result{.chunkLayoutId = m_trailer.chunkLayoutId,
                    .block = m_block,
                    .filled = std::min(size, room),
                    .sent = std::max<std::uint64_t>(size, promised),
                    .bytesPerPacket = m_bytesPerPacket,
                    .packetsRecovered = m_recovered,
                    .resendRequests = m_requests,
                    .corrupt = m_corrupt || !shortPacketIsLast || size > room || promised > room};
    if (m_leader && m_leader->ImageSize(m_leader->height) <= room) {
        result.leader = *m_leader;
        result.deliveredHeight = DeliveredHeight();
    }
    if (!result.corrupt) {
        result.packetsMissing = std::max(TrailerId() + 1, PacketsFor(promised) + kFramingPackets) - m_received;
    }
    result.incomplete = result.packetsMissing > 0 || size < promised;
    return result;
}

}  // namespace kq::producer
