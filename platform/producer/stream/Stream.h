#pragma once

#include "producer/Module.h"
#include "producer/Worker.h"
#include "producer/stream/FrameAssembler.h"
#include "producer/stream/PacketBatch.h"
#include "producer/stream/StreamChannel.h"

namespace kq::producer {

/// A data stream: receives one stream channel on a thread of its own and fills the queued buffers.
/// Any thread may call anything. A buffer's memory is written only under m_lock, so it is the consumer's again as soon
/// as it has been delivered, or a flush that takes it back, a stop that kills or the close has returned. Lock order:
/// m_receiveLock, m_lock, the event queue's.
class Stream : public Module {
public:
    /// `ticksPerSecond` is the frequency of the camera's clock, 0 when it is not known.
    Stream(const std::string& id, std::shared_ptr<Session> session, std::uint16_t channel, bool negotiatePacketSize,
           std::uint64_t ticksPerSecond);

    /// With null `memory` the stream allocates it.
    Handle Announce(void* memory, std::size_t size, void* userPointer);
    Buffer Revoke(Handle buffer);
    Handle BufferAt(std::size_t index);
    void Queue(Handle buffer, Deadline deadline);
    void Flush(ACQ_QUEUE_TYPE operation);
    void Start(std::uint64_t frameCount);
    /// ACQ_STOP_FLAGS_DEFAULT returns at once and lets the buffers that are being filled finish.
    void Stop(ACQ_STOP_FLAGS flags);

    Info GetInfo(STREAM_INFO_CMD command);
    Info GetBufferInfo(Handle handle, BUFFER_INFO_CMD command);
    std::vector<gev::Chunk> GetChunks(Handle handle);
    /// A buffer that holds an image is made of one part, the image; any other buffer of none.
    std::uint32_t GetPartCount(Handle handle);
    Info GetPartInfo(Handle handle, std::uint32_t index, BUFFER_PART_INFO_CMD command);

private:
    /// What the receiver does next.
    struct Plan {
        bool moreIsWaiting = false;
        Deadline wakeAt = os::kNoDeadline;
        std::size_t bytesOutstanding = 0;
    };

    void OnClose() override;
    std::vector<FeatureCategory> Features();
    ResendPolicy::Requester MakeRequester() const;
    Plan ReceiveBatch();
    void Sleep(const Plan& plan);
    void WakeBy(Deadline deadline);  // under m_lock

    StreamChannel m_channel;
    const std::uint64_t m_ticksPerSecond;

    std::mutex m_receiveLock;  // guards m_batch, and keeps the batches in order
    PacketBatch m_batch;

    std::mutex m_lock;  // guards the four members below
    BufferPool m_pool;
    FrameAssembler m_assembler;
    Deadline m_wakeAt = os::kNoDeadline;
    CameraSender m_sender;  // of the channel's packets

    Worker m_receiver;
};

}  // namespace kq::producer
