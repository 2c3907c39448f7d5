/*
 * Moves announced buffers between an input queue and the output event queue. Queue() appends to
 * the input, Take() hands out the oldest for filling, and Deliver() or PutBack() ends the filling.
 * m_input holds pointers into m_buffers, so a buffer must leave the queue before it is revoked.
 * m_nextExpiry is never later than the earliest deadline in the input.
 */
#include "producer/stream/BufferPool.h"

#include <utility>

namespace kq::producer {
namespace {

// These bytes serve both to post a buffer and to look for it in the output, so its handle and user
// pointer must not change in between.
auto EventDataOf(const Buffer& buffer) {
    using Raw = std::array<std::uint8_t, sizeof(EVENT_NEW_BUFFER_DATA)>;
    return std::bit_cast<Raw>(EVENT_NEW_BUFFER_DATA{buffer.handle, buffer.userPointer});
}

}  // namespace

Handle BufferPool::Announce(Buffer buffer) {
    const Handle handle = buffer.handle;
    m_buffers.emplace(handle, std::move(buffer));
    return handle;
}

Buffer BufferPool::Revoke(Handle handle) {
    // Also refuses a buffer that is being filled, as its state is then not Unqueued.
    RequireUnqueued(Find(handle), GC_ERR_BUSY);
    return std::move(m_buffers.extract(handle).mapped());
}

Buffer& BufferPool::Find(Handle handle) {
    const auto buffer = m_buffers.find(handle);
    if (buffer == m_buffers.end()) {
        throw Error(GC_ERR_INVALID_HANDLE, "the stream has no such buffer");
    }
    return buffer->second;
}

Handle BufferPool::HandleAt(std::size_t index) const {
    RequireIndex(index, m_buffers.size());
    return std::next(m_buffers.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

bool BufferPool::IsQueued(const Buffer& buffer) const {
    // Deliver() already sets the state to Unqueued, so a buffer whose event still waits in the
    // output is found by that event.
    return buffer.state != Buffer::State::Unqueued || m_output->Contains(EventDataOf(buffer));
}

void BufferPool::RequireUnqueued(const Buffer& buffer, GC_ERROR refusal) const {
    if (IsQueued(buffer)) {
        throw Error(refusal, "the buffer is queued");
    }
}

void BufferPool::Queue(Buffer& buffer, Deadline deadline) {
    RequireUnqueued(buffer, GC_ERR_RESOURCE_IN_USE);
    m_input.push_back(&buffer);
    buffer.state = Buffer::State::Queued;
    buffer.deadline = deadline;
    buffer.delivery = {};
    m_nextExpiry = std::min(m_nextExpiry, deadline);
}

void BufferPool::Flush(ACQ_QUEUE_TYPE operation) {
    switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
        // Buffers being filled have left the input and are not touched.
        while (Buffer* buffer = Take()) {
            Deliver(*buffer, {.aborted = true});
        }
        break;
    case ACQ_QUEUE_OUTPUT_DISCARD:
        m_output->Clear();
        break;
    case ACQ_QUEUE_ALL_TO_INPUT:
        // Cleared first, because buffers with an event in the output count as queued and would be
        // passed over.
        m_output->Clear();
        QueueUnqueued();
        break;
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
        QueueUnqueued();
        break;
    case ACQ_QUEUE_ALL_DISCARD:
        m_output->Clear();
        DiscardInput();
        break;
    default:
        throw Error(GC_ERR_INVALID_PARAMETER, "there is no flush operation " + std::to_string(operation));
    }
}

void BufferPool::DiscardInput() {
    for (Buffer* buffer : std::exchange(m_input, {})) {
        buffer->state = Buffer::State::Unqueued;
    }
}

void BufferPool::QueueUnqueued() {
    for (auto& [handle, buffer] : m_buffers) {
        if (!IsQueued(buffer)) {
            Queue(buffer, os::kNoDeadline);
        }
    }
}

Buffer* BufferPool::Take() {
    if (m_input.empty()) {
        return nullptr;
    }
    Buffer* buffer = m_input.front();
    m_input.pop_front();
    buffer->state = Buffer::State::Filling;
    return buffer;
}

void BufferPool::PutBack(Buffer& buffer) {
    // Back to the front with its old deadline, so it keeps its place as the next to be filled.
    m_input.push_front(&buffer);
    buffer.state = Buffer::State::Queued;
    m_nextExpiry = std::min(m_nextExpiry, buffer.deadline);
}

void BufferPool::Deliver(Buffer& buffer, const Delivery& delivery) {
    buffer.state = Buffer::State::Unqueued;
    buffer.delivery = delivery;
    // A consumer that knows only the standard's flag must not take an unfilled buffer for a good one.
    buffer.delivery.incomplete |= delivery.corrupt || delivery.aborted || delivery.timedOut;
    // Posted last, when the state and the delivery that the event announces are complete.
    m_output->Post(EventDataOf(buffer));
}

Deadline BufferPool::ExpireWaiting(Deadline now) {
    // Take() does not raise m_nextExpiry, so it may be too early, which costs one needless pass
    // but misses nothing. With deadlines at 100 and 300, a call at 150 delivers the first as timed
    // out and returns 300.
    if (now < m_nextExpiry) {
        return m_nextExpiry;
    }
    m_nextExpiry = os::kNoDeadline;
    for (auto position = m_input.begin(); position != m_input.end();) {
        Buffer& buffer = **position;
        if (buffer.deadline <= now) {
            position = m_input.erase(position);
            Deliver(buffer, {.timedOut = true});
        } else {
            m_nextExpiry = std::min(m_nextExpiry, buffer.deadline);
            ++position;
        }
    }
    return m_nextExpiry;
}

}  // namespace kq::producer
