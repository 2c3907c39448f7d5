#pragma once

#include "producer/stream/BufferPool.h"

namespace kq::producer {

/// One block on its way into one buffer: which packets have come, and whether they agree with each other.
/// Nothing that a packet claims makes it write outside the buffer. It knows nothing of time or of the network.
class Frame {
public:
    enum class Outcome { Stored, Duplicate, Rejected };

    /// Begins a block. `bytesPerPacket` is a guess, which the first data packet corrects.
    void Open(Buffer& buffer, const gev::StreamPacket& first, std::size_t bytesPerPacket);
    /// `resent` where the packet answers a request, as far as the receiver can tell.
    Outcome Store(const gev::StreamPacket& packet, bool resent);

    Buffer& Target() const { return *m_buffer; }
    std::uint64_t Block() const { return m_block; }
    bool HasExtendedIds() const { return m_extendedIds; }
    std::optional<std::uint64_t> Timestamp() const;

    bool HasData() const { return m_end > 0; }
    bool HasTrailer() const { return m_trailerId != 0; }
    /// Some packet before the furthest one is missing.
    bool HasGaps() const { return m_received < m_frontier; }
    /// Nothing more is to be waited for: every packet has come, or they contradict each other.
    bool IsSettled() const { return m_corrupt || (HasTrailer() && !HasGaps()); }
    /// The id after that of the furthest packet.
    std::uint32_t Frontier() const { return m_frontier; }
    /// Known once the trailer has come; until then worked out from the leader or the buffer.
    std::uint32_t TrailerId() const;
    /// How much of the image has yet to come; 0 when that is not known.
    std::size_t BytesOutstanding() const;

    /// For an id before the frontier.
    bool IsMissing(std::uint32_t id) const { return m_packets[id] != kReceived; }
    /// How often a packet that has not come was asked for.
    unsigned TimesRequested(std::uint32_t id) const {
        return id < m_packets.size() && m_packets[id] != kReceived ? m_packets[id] : 0;
    }
    void NoteRequest(std::uint32_t first, std::uint32_t last);

    Delivery Result() const;

private:
    static constexpr std::uint8_t kReceived = 0xFF;

    bool StoreLeader(const gev::StreamPacket& packet);
    bool StoreData(const gev::StreamPacket& packet);
    bool StoreTrailer(const gev::StreamPacket& packet);
    void MarkReceived(const gev::StreamPacket& packet, bool resent);
    std::uint8_t& StateOf(std::uint32_t id);
    std::uint32_t PacketsFor(std::uint64_t bytes) const;
    std::uint32_t DeliveredHeight() const;
    std::uint64_t PromisedSize() const;

    Buffer* m_buffer = nullptr;
    std::uint64_t m_block = 0;
    bool m_extendedIds = false;
    std::vector<std::uint8_t> m_packets;  // by id: kReceived, or how often it was requested
    std::uint32_t m_received = 0;
    std::uint32_t m_frontier = 0;
    std::uint32_t m_trailerId = 0;
    std::uint32_t m_shortPacketId = 0;  // only the last data packet may be shorter than the others
    std::size_t m_bytesPerPacket = 0;
    std::size_t m_end = 0;  // of the furthest data, which may lie beyond the buffer
    std::optional<gev::Leader> m_leader;
    gev::Trailer m_trailer;
    std::uint32_t m_recovered = 0;
    std::uint32_t m_requests = 0;
    bool m_corrupt = false;
};

}  // namespace kq::producer
