#pragma once

#include <list>

#include "producer/stream/ResendPolicy.h"

namespace kq::producer {

struct StreamCounters {
    std::uint64_t framesStarted = 0;
    std::uint64_t framesDelivered = 0;
    std::uint64_t framesDeliveredSinceStart = 0;
    std::uint64_t framesIncomplete = 0;
    std::uint64_t underruns = 0;  ///< frames that found no buffer
    std::uint64_t packetsReceived = 0;
    std::uint64_t packetsMissing = 0;
    std::uint64_t packetsRecovered = 0;
    std::uint64_t packetsDuplicated = 0;
    std::uint64_t packetsDiscarded = 0;  ///< foreign, malformed, late, or of a frame without a buffer
    std::uint64_t resendRequests = 0;
};

/// Sorts a stream's packets into frames, several at a time, and delivers these in the order in which they began.
/// It follows the block ids also while it is stopped, so that it never begins in the middle of a block.
/// The stream's lock guards it.
class FrameAssembler {
public:
    FrameAssembler(BufferPool& pool, ResendPolicy::Requester requester);

    void SetPacketSize(std::size_t packetSize);
    /// Takes `frameCount` frames, on top of those that an earlier start is still owed.
    void Start(std::uint64_t frameCount);
    /// Takes no more frames. Those that are being filled go on, and are delivered once they are over, as they would be
    /// while it runs: complete, or given up as incomplete when the camera stops short.
    void Stop();
    /// Takes no more frames, and delivers those that are being filled as they stand.
    void Kill();
    /// Puts the buffers that are being filled back into the input queue.
    void AbandonFrames();

    void OnDatagram(os::ByteView datagram, Deadline now);
    void OnForeignDatagram() { ++m_counters.packetsDiscarded; }
    /// Does what was due at `now`, and answers when to call again.
    Deadline Tend(Deadline now);

    bool IsGrabbing() const { return m_framesToTake > 0 || !m_open.empty(); }
    std::size_t FillingCount() const { return m_open.size(); }
    /// How much more must arrive before any frame can be delivered; 0 when that is not known.
    std::size_t BytesOutstanding() const;
    std::size_t LastPayloadSize() const { return m_lastPayloadSize; }
    const StreamCounters& Counters() const { return m_counters; }

private:
    struct OpenFrame {
        Frame frame;
        Recovery recovery;
        bool givenUp = false;

        bool IsOver() const { return givenUp || frame.IsSettled(); }
    };
    using Frames = std::list<OpenFrame>;

    struct PastBlock {
        std::uint64_t block = 0;
        std::optional<std::uint64_t> timestamp;
    };

    OpenFrame* FrameFor(const gev::StreamPacket& packet, Deadline now);
    bool BeginsBlock(const gev::StreamPacket& packet) const;
    OpenFrame* BeginBlock(const gev::StreamPacket& packet, Deadline now);
    void Store(OpenFrame& open, const gev::StreamPacket& packet, Deadline now);
    void DeliverReady();
    void Deliver(Frames::iterator open, bool timedOut = false);
    void Retire(Frames::iterator open);
    void Remember(const PastBlock& block);

    BufferPool& m_pool;
    ResendPolicy m_policy;
    Frames m_open;   // oldest first
    Frames m_spare;  // retired frames, kept for their memory
    std::optional<std::uint64_t> m_newestBlock;
    std::deque<PastBlock> m_past;     // oldest first
    std::uint64_t m_freshStarts = 0;  // that no block has followed yet; with each the camera may count anew
    std::uint64_t m_framesToTake = 0;
    std::size_t m_packetSize;
    std::size_t m_bytesPerPacket = 0;  // as a good frame has shown; 0 until then
    std::size_t m_lastPayloadSize = 0;
    StreamCounters m_counters;
};

}  // namespace kq::producer
