#pragma once

#include <deque>

#include "gev/Gvsp.h"
#include "producer/Event.h"

namespace kq::producer {

/// What became of a buffer since it was last queued.
struct Delivery {
    gev::Leader leader;  ///< of type Unknown when none came, or when it describes more than the buffer holds
    std::uint32_t deliveredHeight = 0;
    std::uint32_t chunkLayoutId = 0;
    std::uint64_t block = 0;
    std::size_t filled = 0;
    std::uint64_t sent = 0;  ///< the bytes that the camera sent or announced, also where they did not fit
    std::size_t bytesPerPacket = 0;
    std::uint64_t packetsMissing = 0;
    std::uint64_t packetsRecovered = 0;
    std::uint64_t resendRequests = 0;
    bool incomplete = false;
    bool corrupt = false;
    bool aborted = false;
    bool timedOut = false;
};

struct Buffer {
    enum class State { Unqueued, Queued, Filling };

    Handle handle = NewHandle();
    std::span<std::uint8_t> memory;
    std::unique_ptr<std::uint8_t[]> ownMemory;  ///< when the producer allocated it
    void* userPointer = nullptr;
    State state = State::Unqueued;
    Deadline deadline = os::kNoDeadline;
    Delivery delivery;
};

/// The announced buffers of a stream and its two queues; the output queue is the queue of new-buffer events.
/// The stream's lock guards it.
class BufferPool {
public:
    explicit BufferPool(std::shared_ptr<EventQueue> output) : m_output(std::move(output)) {}

    Handle Announce(Buffer buffer);
    /// A buffer that is in a queue or being filled is busy, and stays.
    Buffer Revoke(Handle handle);
    Buffer& Find(Handle handle);
    Handle HandleAt(std::size_t index) const;

    void Queue(Buffer& buffer, Deadline deadline);
    /// The buffers being filled are left alone, so they must be taken back first for the operations that take every
    /// buffer (ACQ_QUEUE_ALL_TO_INPUT, ACQ_QUEUE_ALL_DISCARD).
    void Flush(ACQ_QUEUE_TYPE operation);
    /// In the input or the output queue, or being filled.
    bool IsQueued(const Buffer& buffer) const;

    /// The next buffer to fill, or null.
    Buffer* Take();
    /// Puts a taken buffer back at the head of the input queue.
    void PutBack(Buffer& buffer);
    void Deliver(Buffer& buffer, const Delivery& delivery);

    /// Delivers the waiting buffers whose time is up, and answers when to call again.
    Deadline ExpireWaiting(Deadline now);

    std::size_t AnnouncedCount() const { return m_buffers.size(); }
    std::size_t WaitingCount() const { return m_input.size(); }
    const EventQueue& Output() const { return *m_output; }

private:
    /// Refuses with `refusal` a call on a buffer that is in a queue or being filled.
    void RequireUnqueued(const Buffer& buffer, GC_ERROR refusal) const;
    void DiscardInput();
    void QueueUnqueued();

    std::map<Handle, Buffer> m_buffers;  // handles ascend, so this is the order of announcement
    std::deque<Buffer*> m_input;
    const std::shared_ptr<EventQueue> m_output;
    Deadline m_nextExpiry = os::kNoDeadline;  // no waiting buffer expires earlier
};

}  // namespace kq::producer
