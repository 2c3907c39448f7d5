/*
 * Runs a thread that alternates between two waits: for an error event saying that access to the
 * camera is denied, and then, by polling, for the camera to become reachable again. The device is
 * told of both and decides whether the step is complete; until it agrees, the thread tries again.
 * One lock covers starting and ending the thread, the other the event object that a stopping
 * thread has to wake. Two free functions ask the producer about the state of an open device
 * handle.
 */
#include "gige/stream/ErrorListener.h"

#include "foundation/ScopeExit.h"
#include "genicam/GenTLNames.h"
#include "gige/Failures.h"

namespace kq {
namespace {

constexpr const char* kFunction = "kq::CGigEFunc::ThreadErrorListener";
constexpr size_t kFallbackEventSize = 8192;
constexpr uint32_t kPollInterval_ms = 200;
/// An attempt to open the camera is logged, and another application may hold it for a long time.
constexpr uint32_t kRetryInterval_ms = 1000;

}  // namespace

bool ErrorListener::Enable(bool enable) {
    const std::lock_guard lock(m_switchLock);
    const bool wasRunning = m_thread.IsRunning();
    if (enable) {
        Start();
        return wasRunning;
    }
    // The stop is requested before the event is killed, so that the woken thread finds itself
    // stopped and does not wait again.
    m_thread.RequestStop();
    if (const std::lock_guard eventLock(m_eventLock); m_event) {
        m_event->Kill();
    }
    // The event lock has been released by now. The ending thread needs it to destroy the event, so
    // holding it here would block both.
    m_thread.End();
    return wasRunning;
}

void ErrorListener::OnDeviceStarted(bool succeeded) {
    // Stored before the lock is tried, so a listener that is already running sees the result on
    // its next round even if the start below is skipped.
    m_startFailed = !succeeded;
    // Whoever holds the lock may be waiting for this very thread, or for one that waits for the device's lock.
    if (const std::unique_lock lock(m_switchLock, std::try_to_lock); lock) {
        Start();
    }
}

void ErrorListener::Start() {
    // Both callers hold m_switchLock, which keeps two threads from passing this test together.
    if (!m_thread.IsRunning() && m_device.Entry(GigEDeviceEntry::RegisterErrorEvent).ReadBool()) {
        m_thread.Begin("kqErrors", [this] { Run(); });
    }
}

void ErrorListener::Run() {
    while (m_thread.IsRunning()) {
        try {
            // After a failed start there is no wait for an event: the loss is reported at once.
            // The flag stays set until a start succeeds.
            if ((m_startFailed || WaitForLoss()) && TellLoss()) {
                WaitForReturn();
            }
        } catch (...) {
            LogCurrentFailure(m_device.Logger(), kFunction);
            m_thread.SleepWhileRunning(kRetryInterval_ms);
        }
    }
}

/// False when the thread is to end.
bool ErrorListener::WaitForLoss() {
    {
        // The lock keeps Enable() from seeing a half-built event. A stop that comes before the
        // event exists finds nothing to kill, and the loop condition below catches it.
        const std::lock_guard lock(m_eventLock);
        m_event.emplace(m_device.GetDeviceHandle(), GenTL::EVENT_ERROR, kFallbackEventSize, m_device.Logger());
    }
    const ScopeExit unregister([this] {
        const std::lock_guard lock(m_eventLock);
        m_event.reset();
    });
    // Without a registration there is nothing to wait for, so the thread ends itself.
    if (!m_event->IsRegistered()) {
        m_thread.RequestStop();
    }
    while (m_thread.IsRunning()) {
        // Other error events, and failed or interrupted waits, lead back to the loop condition.
        if (m_event->Wait() && IsAccessDenied() && Producer().HasExtensions()) {
            return true;
        }
    }
    return false;
}

/// False when the thread is to end.
bool ErrorListener::TellLoss() {
    while (!m_device.ReportLost()) {
        if (!m_thread.SleepWhileRunning(kPollInterval_ms)) {
            return false;
        }
    }
    return true;
}

bool ErrorListener::IsAccessDenied() const {
    // Starts as success, so a failed query is logged and does not count as a loss.
    GenTL::GC_ERROR code = GenTL::GC_ERR_SUCCESS;
    if (const GenTL::GC_ERROR result = m_event->GetDataInfo(GenTL::EVENT_DATA_ID, &code, sizeof code)) {
        m_device.Logger().logError("%s: ERROR during call to EventGetDataInfo(type: %s): %s.\n", kFunction,
                                   EventTypeToString(GenTL::EVENT_ERROR).c_str(), GCErrorToString(result).c_str());
    }
    return code == GenTL::GC_ERR_ACCESS_DENIED;
}

void ErrorListener::WaitForReturn() {
    for (uint32_t pause_ms = kPollInterval_ms; m_thread.SleepWhileRunning(pause_ms);) {
        const bool isClosed = m_device.GetDeviceHandle() == nullptr;  // after a failed attempt; only another can tell
        const bool attempt = isClosed || IsReachable(m_device.GetDeviceHandle(), m_device.Logger());
        if (attempt && m_device.ReportReturned()) {
            return;
        }
        // After an attempt that the device did not accept the next look comes 1000 ms later; while
        // the camera is merely unreachable it comes after 200 ms.
        pause_ms = attempt ? kRetryInterval_ms : kPollInterval_ms;
    }
}

bool IsReachable(GenTL::DEV_HANDLE hDev, const LogMsgWriter& logger) {
    GenTL::DEVICE_ACCESS_STATUS status = GenTL::DEVICE_ACCESS_STATUS_UNKNOWN;
    size_t size = sizeof status;
    GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
    if (hDev == nullptr || Producer().pDevGetInfo_(hDev, GenTL::DEVICE_INFO_ACCESS_STATUS, &type, &status, &size) !=
                               GenTL::GC_ERR_SUCCESS) {
        return false;
    }
    if (status < GenTL::DEVICE_ACCESS_STATUS_UNKNOWN || status > GenTL::DEVICE_ACCESS_STATUS_NOACCESS) {
        logger.logWarning("%s: Unsupported access mode reported from GenTL producer: %d\n", kFunction, status);
    }
    // Read-only access is enough. A status outside the known range is logged above and counts as
    // unreachable.
    return status == GenTL::DEVICE_ACCESS_STATUS_READWRITE || status == GenTL::DEVICE_ACCESS_STATUS_READONLY;
}

bool IsServed(GenTL::DEV_HANDLE hDev) {
    if (hDev == nullptr) {
        return false;
    }
    GenTL::bool8_t isLost = 0;
    size_t size = sizeof isLost;
    GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
    // An open handle counts as lost on a definite answer alone; a failed query leaves it served.
    return !Producer().HasExtensions() ||
           Producer().pDevGetInfo_(hDev, GenTL::DEVICE_INFO_SESSION_LOST, &type, &isLost, &size) !=
               GenTL::GC_ERR_SUCCESS ||
           isLost == 0;
}

}  // namespace kq
