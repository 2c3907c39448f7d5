/*
 * Holds one GenTL event registration from construction to destruction, along with the buffer that
 * receives the event's data. Waiting fills the buffer and records how much of it is valid, and the
 * readers refer to that content until the next event replaces it. A failed registration does not
 * throw, so the owner has to check IsRegistered() before waiting. The logger is kept by reference
 * and must outlive the object.
 */
#include "gige/stream/GenTLEvent.h"

#include "foundation/Thread.h"
#include "genicam/GenTLNames.h"

namespace kq {

using namespace GenTL;

GenTLEvent::GenTLEvent(EVENTSRC_HANDLE hSource, EVENT_TYPE type, size_t fallbackSize, const LogMsgWriter& logger)
    : m_hSource(hSource), m_type(type), m_logger(logger), m_buffer(fallbackSize) {
    constexpr const char* kFunction = "kq::GenTLEvent::GenTLEvent";
    constexpr int kReportedLine = 32;
    if (const GC_ERROR result = Producer().pGCRegisterEvent_(hSource, type, &m_hEvent); result != GC_ERR_SUCCESS) {
        // The null handle marks the failure; the destructor and Kill() rely on it to leave the
        // producer alone.
        m_hEvent = nullptr;
        if (result == GC_ERR_NOT_IMPLEMENTED) {
            logger.logInfo("%s: Event of type %s could not be registered as it is not supported.\n", kFunction,
                           EventTypeToString(type).c_str());
        } else {
            logger.logError("%s: ERROR during call to GCRegisterEvent( %p, %s, %p ): %s.\n", kFunction, hSource,
                            EventTypeToString(type).c_str(), static_cast<void*>(&m_hEvent),
                            GCErrorToString(result).c_str());
        }
        return;
    }
    size_t largest = 0;
    size_t size = sizeof largest;
    INFO_DATATYPE dataType = INFO_DATATYPE_UNKNOWN;
    if (const GC_ERROR result = Producer().pEventGetInfo_(m_hEvent, EVENT_SIZE_MAX, &dataType, &largest, &size)) {
        logger.logError(
            "%s(%d): ERROR during call to EventGetInfo( %p, EVENT_SIZE_MAX, 0, %p, %p ): %s. Using fallback method.\n",
            kFunction, kReportedLine, m_hEvent, static_cast<void*>(&largest), static_cast<void*>(&size),
            GCErrorToString(result).c_str());
    } else {
        // The producer's maximum replaces the fallback size, whether larger or smaller.
        m_buffer.resize(largest);
    }
}

GenTLEvent::~GenTLEvent() {
    if (!IsRegistered()) {
        return;
    }
    // The registration is removed by source and type, so the source handle must still be open
    // here.
    if (const GC_ERROR result = Producer().pGCUnregisterEvent_(m_hSource, m_type)) {
        m_logger.logError("%s: ERROR during call to GCUnregisterEvent( %p, %s, %p ): %s.\n",
                          "kq::GenTLEvent::~GenTLEvent", m_hSource, EventTypeToString(m_type).c_str(), m_hEvent,
                          GCErrorToString(result).c_str());
    }
}

bool GenTLEvent::Wait() {
    constexpr uint64_t kStopCheckInterval_ms = 200;
    constexpr uint32_t kPauseAfterFailure_ms = 10;
    constexpr int kReportedLine = 70;
    // The maker's producer remembers a kill that comes before the wait; another may let it go unnoticed.
    const uint64_t timeout_ms = Producer().HasExtensions() ? GENTL_INFINITE : kStopCheckInterval_ms;
    size_t size = m_buffer.size();
    const GC_ERROR result = Producer().pEventGetData_(m_hEvent, m_buffer.data(), &size, timeout_ms);
    if (result == GC_ERR_SUCCESS) {
        // For a buffer of 8192 bytes, a reported 16 gives 16, while 0 or 9000 gives 8192. The cap
        // keeps Data() within the buffer.
        m_received = size != 0 ? std::min(size, m_buffer.size()) : m_buffer.size();  // not every producer tells
        return true;
    }
    // A timeout or an event without data is normal, and after a kill an error is expected.
    if (result != GC_ERR_TIMEOUT && result != GC_ERR_NO_DATA && !m_killed) {
        m_logger.logError(
            "%s(%d): ERROR! Unexpected wait result during call to EventGetData( %p, %p, %p )(type: %s): %s.\n",
            "kq::GenTLEvent::Wait", kReportedLine, m_hEvent, static_cast<void*>(m_buffer.data()),
            static_cast<void*>(&size), EventTypeToString(m_type).c_str(), GCErrorToString(result).c_str());
        // Callers wait in a loop, so a lasting failure would otherwise keep a core busy and flood
        // the log.
        Sleep(kPauseAfterFailure_ms);
    }
    return false;
}

void GenTLEvent::Kill() {
    // Set before the producer is called, so that the woken thread already sees it and does not log
    // the interruption as an error.
    m_killed = true;
    if (IsRegistered()) {
        Producer().pEventKill_(m_hEvent);
    }
}

GC_ERROR GenTLEvent::GetDataInfo(EVENT_DATA_INFO_CMD command, void* pValue, size_t size) const {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The producer gets the address of the local copy of the size, so the caller does not learn
    // how many bytes were written.
    return Producer().pEventGetDataInfo_(m_hEvent, m_buffer.data(), m_received, command, &type, pValue, &size);
}

}  // namespace kq
