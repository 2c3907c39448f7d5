#include "producer/Event.h"

#include <cstdio>

namespace kq::producer {
namespace {

/// An error event is its code followed by a text.
constexpr std::size_t kErrorTextSize = 252;

std::size_t LargestEvent(EVENT_TYPE type) {
    switch (type) {
    case EVENT_NEW_BUFFER:
        return sizeof(EVENT_NEW_BUFFER_DATA);
    case EVENT_ERROR:
        return sizeof(GC_ERROR) + kErrorTextSize;
    default:
        return gev::kLargestControlPacket;
    }
}

[[noreturn]] void ThrowNoEventData() {
    throw Error(GC_ERR_INVALID_PARAMETER, "these are not the data of this event");
}

Info ErrorDataInfo(os::ByteView data, EVENT_DATA_INFO_CMD command) {
    os::ByteReader reader(data, std::endian::native);
    const GC_ERROR code = reader.I32();
    if (!reader.Ok()) {
        ThrowNoEventData();
    }
    return command == EVENT_DATA_VALUE ? Info::Text(reader.Text(reader.Remaining())) : Info::Int32(code);
}

Info NewBufferDataInfo(os::ByteView data, EVENT_DATA_INFO_CMD command) {
    const auto event = ValueFrom<EVENT_NEW_BUFFER_DATA>(data.data(), data.size());
    return Info::Pointer(command == EVENT_DATA_VALUE ? event.pUserPointer : event.BufferHandle);
}

Info DeviceEventDataInfo(os::ByteView data, EVENT_DATA_INFO_CMD command) {
    const auto event = gev::ParseEvent(data);
    if (!event) {
        ThrowNoEventData();
    }
    if (command == EVENT_DATA_VALUE) {
        const os::ByteView value = data.subspan(gev::kControlHeaderSize);
        return Info::Raw(value.data(), value.size());
    }
    char id[sizeof("FFFF")] = {};
    std::snprintf(id, sizeof(id), "%04X", event->id);
    return command == EVENT_DATA_NUMID ? Info::UInt64(event->id) : Info::Text(id);
}

}  // namespace

Deadline DeadlineAfter(std::uint64_t timeoutMs) {
    constexpr std::chrono::milliseconds kAsGoodAsNever = std::chrono::years(100);
    if (timeoutMs >= static_cast<std::uint64_t>(kAsGoodAsNever.count())) {
        return os::kNoDeadline;
    }
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

void EventQueue::Post(os::ByteView data) {
    {
        const std::lock_guard lock(m_lock);
        if (m_events.size() == m_capacity) {
            m_events.pop_front();
        }
        m_events.emplace_back(data.begin(), data.end());
        ++m_fired;
    }
    m_changed.notify_one();  // one event is for one waiter
}

void EventQueue::PostError(GC_ERROR code, const std::string& text) {
    gev::Bytes data;
    os::ByteWriter(data, std::endian::native).I32(code).Text(text, std::min(text.size(), kErrorTextSize - 1)).U8(0);
    Post(data);
}

bool EventQueue::Contains(os::ByteView data) const {
    const std::lock_guard lock(m_lock);
    return std::ranges::any_of(m_events, [data](const gev::Bytes& event) { return std::ranges::equal(event, data); });
}

std::size_t EventQueue::Size() const {
    const std::lock_guard lock(m_lock);
    return m_events.size();
}

std::uint64_t EventQueue::Fired() const {
    const std::lock_guard lock(m_lock);
    return m_fired;
}

void EventQueue::Clear() {
    const std::lock_guard lock(m_lock);
    m_events.clear();
}

GC_ERROR Event::Wait(void* buffer, std::size_t& size, Deadline deadline) {
    auto& events = m_queue->m_events;
    std::unique_lock lock(m_queue->m_lock);
    if (!m_queue->m_changed.wait_until(lock, deadline,
                                       [&] { return m_unregistered || m_kills > 0 || !events.empty(); })) {
        return GC_ERR_TIMEOUT;
    }
    if (m_unregistered) {
        return GC_ERR_ABORT;
    }
    if (m_kills > 0) {
        --m_kills;
        return GC_ERR_ABORT;
    }
    Info::Raw(events.front().data(), events.front().size()).CopyTo(nullptr, buffer, &size);
    events.pop_front();
    return GC_ERR_SUCCESS;
}

void Event::Kill() {
    const std::lock_guard lock(m_queue->m_lock);
    ++m_kills;
    m_queue->m_changed.notify_one();  // it ends one wait
}

void Event::OnClose() {
    const std::lock_guard lock(m_queue->m_lock);
    m_unregistered = true;
    m_queue->m_changed.notify_all();
}

Info Event::GetInfo(EVENT_INFO_CMD command) const {
    switch (command) {
    case EVENT_EVENT_TYPE:
        return Info::Int32(m_queue->Type());
    case EVENT_NUM_IN_QUEUE:
        return Info::Size(m_queue->Size());
    case EVENT_NUM_FIRED:
        return Info::UInt64(m_queue->Fired());
    case EVENT_SIZE_MAX:
    case EVENT_INFO_DATA_SIZE_MAX:
        return Info::Size(LargestEvent(m_queue->Type()));
    default:
        ThrowUnknownCommand(command);
    }
}

Info Event::GetDataInfo(os::ByteView data, EVENT_DATA_INFO_CMD command) const {
    const bool isNumberedEvent = command == EVENT_DATA_NUMID && m_queue->Type() == EVENT_FEATURE_DEVEVENT;
    if (command != EVENT_DATA_ID && command != EVENT_DATA_VALUE && !isNumberedEvent) {
        ThrowUnknownCommand(command);
    }
    switch (m_queue->Type()) {
    case EVENT_ERROR:
        return ErrorDataInfo(data, command);
    case EVENT_NEW_BUFFER:
        return NewBufferDataInfo(data, command);
    default:
        return DeviceEventDataInfo(data, command);
    }
}

}  // namespace kq::producer
