#pragma once

#include <atomic>
#include <span>
#include <vector>

#include "foundation/ComponentScopes.h"
#include "genicam/GenTLProducerAdapter.h"

namespace kq {

/// The registration of one kind of event of a device or data stream, which must stay open for as long.
/// One thread waits; any other may call Kill().
class GenTLEvent : Scope {
public:
    /// A failure is logged. `fallbackSize` is that of the largest event when the producer does not tell.
    GenTLEvent(GenTL::EVENTSRC_HANDLE hSource, GenTL::EVENT_TYPE type, size_t fallbackSize, const LogMsgWriter& logger);
    ~GenTLEvent();

    bool IsRegistered() const { return m_hEvent != nullptr; }
    /// True when an event has come. After false the caller looks whether it is to stop, and waits again.
    bool Wait();
    /// Ends the wait, for a thread that has been told to stop.
    void Kill();

    /// Of the last event.
    std::span<const uint8_t> Data() const { return std::span(m_buffer).first(m_received); }
    GenTL::GC_ERROR GetDataInfo(GenTL::EVENT_DATA_INFO_CMD command, void* pValue, size_t size) const;

private:
    const GenTL::EVENTSRC_HANDLE m_hSource;
    const GenTL::EVENT_TYPE m_type;
    const LogMsgWriter& m_logger;
    GenTL::EVENT_HANDLE m_hEvent = nullptr;
    std::atomic<bool> m_killed = false;
    std::vector<uint8_t> m_buffer;
    size_t m_received = 0;
};

}  // namespace kq
