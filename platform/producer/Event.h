#pragma once

#include <condition_variable>
#include <deque>
#include <limits>

#include "gev/Gvcp.h"
#include "os/UdpSocket.h"
#include "producer/Handles.h"
#include "producer/Info.h"

namespace kq::producer {

using Clock = std::chrono::steady_clock;
using os::Deadline;

/// The end of a consumer's time-out, which may be GENTL_INFINITE.
Deadline DeadlineAfter(std::uint64_t timeoutMs);

/// The events of one type that a module has raised and the consumer has not yet taken. It exists whether or not the
/// consumer has registered, so nothing is lost between opening a module and registering.
/// Any thread may call anything; its lock is the innermost of the producer.
class EventQueue {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    /// Beyond `capacity` the oldest events are dropped.
    explicit EventQueue(EVENT_TYPE type, std::size_t capacity = kUnbounded) : m_type(type), m_capacity(capacity) {}

    EVENT_TYPE Type() const { return m_type; }
    void Post(os::ByteView data);
    void PostError(GC_ERROR code, const std::string& text);
    bool Contains(os::ByteView data) const;
    std::size_t Size() const;
    std::uint64_t Fired() const;
    void Clear();

private:
    friend class Event;

    const EVENT_TYPE m_type;
    const std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<gev::Bytes> m_events;
    std::uint64_t m_fired = 0;
};

/// A consumer's registration for the events of one queue.
class Event : public Object {
public:
    explicit Event(std::shared_ptr<EventQueue> queue) : m_queue(std::move(queue)) {}

    /// Moves the oldest event into `buffer`. Answers GC_ERR_TIMEOUT or GC_ERR_ABORT, which are routine, in place of
    /// throwing them.
    GC_ERROR Wait(void* buffer, std::size_t& size, Deadline deadline);
    /// Ends one wait: a current one, or else the next.
    void Kill();
    void Flush() { m_queue->Clear(); }

    Info GetInfo(EVENT_INFO_CMD command) const;
    Info GetDataInfo(os::ByteView data, EVENT_DATA_INFO_CMD command) const;

private:
    void OnClose() override;

    const std::shared_ptr<EventQueue> m_queue;  // its lock also guards the members below
    std::size_t m_kills = 0;
    bool m_unregistered = false;
};

}  // namespace kq::producer
