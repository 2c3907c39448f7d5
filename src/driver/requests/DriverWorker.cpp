// CDriver: the worker thread, which carries requests to the device and back, and runs resets.

#include "chain/DeviceFuncObj.h"
#include "driver/Driver.h"

namespace kq {
namespace {

constexpr const char* kWorkerName = "kq::CDriver::WorkerThread";

/// A failing step must not keep a request from coming back, nor end the thread. False when it threw.
template <typename Step>
bool Tolerantly(const LogMsgWriter& logger, const Step& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        LogCurrentException(logger, kWorkerName);
        return false;
    }
}

}  // namespace

void CDriver::StartWorkerThread() {
    if (!m_worker.Begin("kqWorker", [this] { WorkerThread(); })) {
        throw EInternalError("Could not start the worker thread");
    }
}

// The result is stored before the push, so the worker finds it in the request when it takes the
// message. With rqfCaptureDone the worker also lowers its count of outstanding captures;
// PostRequestProcessed sends rqfProcessingDone, which leaves that count alone.
void CDriver::PostRequestDone(TRequestResult result, CProcHead& request) {
    request.SetResult(result);
    m_controlQueue.Push({rqfCaptureDone, &request});
}

void CDriver::PostRequestProcessed(TRequestResult result, CProcHead& request) {
    request.SetResult(result);
    m_controlQueue.Push({rqfProcessingDone, &request});
}

// Each round serves at most one message and looks at m_worker again, and a wait ends after 200 ms
// at the latest, so a stop is noticed even when nothing arrives. The counters live in a local that
// is handed down by reference, which keeps them on this thread without a lock.
void CDriver::WorkerThread() {
    constexpr uint32_t kIdleCheckIntervalMs = 200;
    WorkerState state;
    while (m_worker.IsRunning()) {
        Tolerantly(Logger(), [&] {
            // The wait is reached only when no message was served, and the idle check only when
            // that wait timed out with no capture under way.
            if (!ServeOneMessage(state) && m_wakeEvent.WaitFor(kIdleCheckIntervalMs) == WaitResult::TimedOut &&
                state.outstanding == 0) {
                CheckIdleFrameRate();
            }
        });
    }
    LeaveWorker(state);
}

/// New requests go first, so that the device never runs dry; there are only so many of them. During a reset they stay
/// queued: one that slipped past the barrier belongs to the time after it.
bool CDriver::ServeOneMessage(WorkerState& state) {
    // While the device takes no more requests, new ones stay queued and only control messages are
    // served, among them the completions that lower the outstanding count.
    m_deviceWasBusy = !m_pDeviceElement->IsReadyForRequests();
    if (!m_deviceWasBusy && state.resetCallers.empty()) {
        if (const auto request = m_requestQueue.TryPop()) {
            StartCapture(**request, state);
            return true;
        }
    }
    const auto message = m_controlQueue.TryPop();
    if (!message) {
        return false;
    }
    if (message->function == rqfReset) {
        BeginReset(*message, state);
    } else {
        FinishRequest(*message->request, message->function == rqfCaptureDone, state);
    }
    // Looked at after each control message: a reset that finds nothing outstanding completes at
    // once, otherwise the last capture to finish completes it. With two captures under way,
    // BeginReset leaves the count at 2, and two rqfCaptureDone messages take it to 0.
    if (!state.resetCallers.empty() && state.outstanding == 0) {
        CompleteReset(state);
    }
    return true;
}

void CDriver::StartCapture(CProcHead& request, WorkerState& state) {
    // Both counters go up before the device is asked, because a request that it fails to take
    // comes back through FinishRequest as well, which lowers the outstanding count again.
    ++state.requests;
    ++state.outstanding;
    const bool accepted = Tolerantly(Logger(), [&] {
        request.SetState(TRequestState::Capturing, TRequestState::Waiting, true);
        if (request.GetRequestMode() == TRequestControlMode::Trial) {
            m_pDeviceElement->ExecuteTrial(request);
        } else {
            m_pDeviceElement->Execute(request);
        }
    });
    // The failed request takes the ordinary way back over the control queue, so that its client
    // receives it with InternalError instead of waiting for a capture that never began.
    if (!accepted) {
        PostRequestDone(TRequestResult::InternalError, request);
    }
}

void CDriver::FinishRequest(CProcHead& request, bool captured, WorkerState& state) {
    const bool duringReset = !state.resetCallers.empty();
    if (!request.passedChain) {
        NotifyRequestLost(request);
    }
    // Each step is guarded by itself, so that a throw in one skips neither the others nor the
    // handover at the end.
    Tolerantly(Logger(), [&] { request.PublishResult(); });
    Tolerantly(Logger(), [&] { request.UpdateRequestInfo(); });
    Tolerantly(Logger(), [&] { request.Image().UpdateProps(); });
    if (captured) {
        ++state.results;
        state.resultsDeleted += duringReset ? 1 : 0;
        Tolerantly(Logger(), [&] { UpdateStatistics(request, duringReset); });
        if (--state.outstanding <= 0) {
            Tolerantly(Logger(), [&] { m_pDeviceElement->OnNoRequestsPending(); });
        }
    }

    // From "Ready" on a client may unlock the request, reuse it or have it deleted.
    const int number = request.Number();
    CQueue<int>& resultQueue = m_resultQueues.at(static_cast<size_t>(request.ResultQueue()));
    if (captured) {
        Tolerantly(Logger(), [&] { request.SetState(TRequestState::Ready, TRequestState::Capturing, true); });
    }
    // A result that comes in during a reset is not offered to a client; its request is unlocked at
    // once.
    if (duringReset) {
        ImageRequestUnlock(number);
    } else {
        resultQueue.Push(number);
    }
}

void CDriver::BeginReset(const CRQItem& message, WorkerState& state) {
    // A non-empty list of callers is the barrier that keeps ServeOneMessage from starting
    // requests. Resets that overlap gather here and are released together.
    state.resetCallers.push_back(message.done);
    m_noResetPending.Reset();
    Tolerantly(Logger(),
               [&] { SendDeviceControl({.code = DeviceControlCode::Flush, .resetParameters = message.parameters}); });
    FlushRequestQueue(state);
}

void CDriver::FlushRequestQueue(WorkerState& state) {
    // These requests never reached the device, so the outstanding count stays as it is. They count
    // as requested and as deleted, which cancels out in the sum that LeaveWorker logs.
    while (const auto request = m_requestQueue.TryPop()) {
        CancelRequest(**request);
        ++state.requests;
        ++state.requestsDeleted;
    }
    for (CQueue<int>& queue : m_resultQueues) {
        while (const auto number = queue.TryPop()) {
            ImageRequestUnlock(*number);
            ++state.resultsDeleted;
        }
    }
}

void CDriver::CompleteReset(WorkerState& state) {
    for (CQueue<int>& queue : m_resultQueues) {  // first, or a released caller's next wait could be aborted too
        queue.Abort();
    }
    m_noResetPending.Set();
    // The exchange empties the list before the first caller wakes, which also lets ServeOneMessage
    // start requests again.
    for (CEvent* caller : std::exchange(state.resetCallers, {})) {
        caller->Set();
    }
}

void CDriver::LeaveWorker(WorkerState& state) {
    m_controlQueue.Terminate();
    // Resets that are still queued will not be served any more, so their callers join those
    // already waiting and are woken with them.
    while (const auto message = m_controlQueue.TryPop()) {
        if (message->done != nullptr) {
            state.resetCallers.push_back(message->done);
        }
    }
    CompleteReset(state);
    // Lost requests are those neither deleted from the queue nor finished: with 10 requests, 2 of
    // them deleted, and 7 results, 1 is lost.
    Logger().logAlways("%s: leaving thread. %u requests are lost (requests %u(%u deleted), results %u(%u deleted))\n",
                       kWorkerName, state.requests - state.requestsDeleted - state.results, state.requests,
                       state.requestsDeleted, state.results, state.resultsDeleted);
}

}  // namespace kq
