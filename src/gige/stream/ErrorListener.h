#pragma once

#include <optional>

#include "foundation/Thread.h"
#include "gige/GigEDevice.h"
#include "gige/stream/GenTLEvent.h"

namespace kq {

/// Whether the producer reaches the camera of an open handle: while its heartbeat answers it does so without a round
/// trip; once that has failed it asks the camera whether it would be opened again.
bool IsReachable(GenTL::DEV_HANDLE hDev, const LogMsgWriter& logger);
/// Whether the producer still serves an open handle: false once it has given up the handle's session, however the
/// camera answers now. Only the maker's producer tells; with another, or when it cannot say, an open handle is served.
bool IsServed(GenTL::DEV_HANDLE hDev);

/// Learns from the producer's error events that a camera has gone, tells the device, and then watches for its return.
/// Any thread may call anything. The listener's own thread holds no lock while it calls the device.
class ErrorListener {
public:
    explicit ErrorListener(GigEDevice& device) : m_device(device) {}
    ~ErrorListener() { Enable(false); }

    /// Starts only when the device's "RegisterErrorEvent" asks for it. Answers whether the thread was running.
    bool Enable(bool enable);
    /// Starts the listener for a camera that has come back, and is safe under the device's lock. A camera that the
    /// driver failed to take into service counts as lost again, and so gets another try.
    void OnDeviceStarted(bool succeeded);

private:
    void Start();
    void Run();
    bool WaitForLoss();
    bool TellLoss();
    bool IsAccessDenied() const;
    void WaitForReturn();

    GigEDevice& m_device;
    std::atomic<bool> m_startFailed = false;
    std::mutex m_eventLock;             // keeps the event alive for another thread's Kill(); innermost
    std::optional<GenTLEvent> m_event;  // only while the camera is there, since its return closes the handle
    std::mutex m_switchLock;            // serialises starting and ending the thread
    CThread m_thread;
};

}  // namespace kq
