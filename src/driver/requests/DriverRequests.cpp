// CDriver: the request array, and the methods through which clients lock, queue, take and give back requests.

#include <algorithm>

#include "chain/DeviceFuncObj.h"
#include "driver/Driver.h"
#include "foundation/Bits.h"
#include "foundation/ScopeExit.h"

namespace kq {
namespace {

template <typename Operation>
int RunAcquisitionMethod(const LogMsgWriter& logger, const char* function, const char* verb,
                         const Operation& operation) {
    try {
        return operation();
    } catch (const Ekq& exception) {
        logger.logError("%s: ERROR!!! Failed to %s the acquisition engine. Message: %s(%d)\n", function, verb,
                        exception.what(), exception.Code());
        return exception.Code();
    }
}

void LogRequestFailure(const LogMsgWriter& logger, const char* function, int number, const Ekq& exception) {
    logger.logError("%s: exception caught while processing requestNr number %d: %s(%d)\n", function, number,
                    exception.what(), exception.Code());
}

}  // namespace

std::unique_ptr<CProcHead> CDriver::CreateProcHead(ComponentRef list) {
    return std::make_unique<CProcHead>(list, *this);
}

void CDriver::UpdateRequestArray() {
    const CLockScope lock(m_requestLock);
    const ScopeExit publishCount([this] { m_requestCount = static_cast<int>(m_requests.size()); });
    const ComponentRef requestCount = m_lists.system.ChildAt(SystemEntry::RequestCount);
    const auto wanted = static_cast<size_t>(requestCount.ReadInt());

    if (const size_t inUse = m_requests.size() - m_freeRequests.size(); wanted < m_requests.size() && inUse != 0) {
        requestCount.WriteInt(m_requests.size());
        Logger().logError("%s: Request count cannot be reduced as %zu requests are currently in use.\n",
                          "kq::CDriver::UpdateRequestArray", inUse);
        throw ERequest(FormatString("Request count cannot be reduced as %zu requests are currently in use", inUse),
                       errRequestInUse);
    }
    try {
        while (m_requests.size() < wanted) {
            const size_t number = m_requests.size();
            OwnedList list(
                m_lists.requests.CreateListFrom(m_templates.request, "Entry " + std::to_string(number), number));
            m_requests.push_back(CreateProcHead(list));
            m_freeRequests.push_back(m_requests.back().get());
            list.Release();
        }
    } catch (...) {
        requestCount.WriteInt(m_requests.size());  // what there is; the failure goes on to whoever asked for more
        throw;
    }
    while (m_requests.size() > wanted) {
        CProcHead& request = *m_requests.back();
        for (const auto& [id, element] : m_chain) {
            element->OnRequestDeleted(request);
        }
        request.List().DeleteList();
        std::erase(m_freeRequests, &request);
        m_requests.pop_back();
    }
}

void CDriver::DumpProcHeads() const {
    const CLockScope lock(m_requestLock);
    for (const auto& request : m_requests) {
        request->DumpToLogFile();
    }
}

/// Takes a request out of the free list: any for a negative number. Null when none is free, whatever the number.
CProcHead* CDriver::LockRequest(int number, TRequestState state) {
    const CLockScope lock(m_requestLock);
    if (m_freeRequests.empty()) {
        return nullptr;
    }
    const auto found = std::ranges::find_if(
        m_freeRequests, [number](const CProcHead* request) { return number < 0 || request->Number() == number; });
    if (found == m_freeRequests.end()) {
        throw number < std::ssize(m_requests)
            ? ERequest(FormatString("Request %d is already in use", number), errRequestInUse)
            : ERequest(FormatString("Request number %d is invalid", number), errInvalidRequestNumber);
    }
    CProcHead* request = *found;
    m_freeRequests.erase(found);
    if (!request->SetState(state, TRequestState::Idle, true)) {
        throw EInternalError("Could not modify request state");
    }
    return request;
}

int CDriver::ImageRequestSingle(int controlNumber) {
    m_noResetPending.WaitFor(kInfinite);
    try {
        const ComponentRef control = m_lists.requestControls.ChildAt(controlNumber);
        CProcHead* request =
            LockRequest(control.ChildAt(RequestControlEntry::RequestToUse).ReadInt(), TRequestState::Waiting);
        if (request == nullptr) {
            return errNoFreeRequest;
        }
        ScopeExit giveBack([&] { CancelRequest(*request); });
        request->PrepareFromRequestControl(control);
        if (const int refusal = m_pTail->Prepare(*request); refusal != errNone) {
            return refusal;
        }
        if (request->GetRequestMode() == TRequestControlMode::UpdateBufferLayout) {
            return DescribeBufferLayout(*request);
        }
        const int number = request->Number();
        request->id = m_captureCounter++;
        if (!m_requestQueue.Push(request)) {
            return errWaitAborted;  // the driver is closing
        }
        giveBack.Dismiss();
        return number;
    } catch (...) {
        const Ekq exception = CurrentException();
        Logger().logError("%s: RequestControl %d. An exception occurred: %s(%d)\n", "kq::CDriver::ImageRequestSingle",
                          controlNumber, exception.what(), exception.Code());
        return exception.Code();
    }
}

int CDriver::DescribeBufferLayout(CProcHead& request) {
    const int result = m_pDeviceElement->InstallBuffer(request);
    if (request.currentLayout != nullptr) {
        const CLockScope lock(m_requestLock);
        m_pCurrentLayout->AttachLayout(request.currentLayout);
        m_pCurrentLayout->UpdateProps();
        request.currentLayout->ReleaseBuffer();
    }
    return result != errNone ? result : request.Number();
}

/// Gives back a request that was locked for an image and will not reach the device.
void CDriver::CancelRequest(CProcHead& request) noexcept try {
    request.ForgetSetting();  // not every element may have read it
    NotifyRequestLost(request);
    const CLockScope lock(m_requestLock);
    FreeRequest(request);
} catch (...) {
    LogCurrentException(Logger(), "kq::CDriver::CancelRequest");
}

void CDriver::NotifyRequestLost(CProcHead& request) noexcept {
    for (const auto& [id, element] : m_chain) {
        try {
            element->OnRequestLost(request);
        } catch (...) {
            LogCurrentException(Logger(), "kq::CDriver::NotifyRequestLost");
        }
    }
}

int CDriver::ImageRequestWaitFor(int timeoutMs, int queueNumber) {
    if (queueNumber < 0 || queueNumber >= std::ssize(m_resultQueues)) {
        return errInvalidResultQueue;
    }
    int number = 0;
    const PopResult result = m_resultQueues[queueNumber].Pop(static_cast<uint32_t>(timeoutMs), number);
    if (result == PopResult::Item) {
        return number;
    }
    return result == PopResult::Aborted ? errWaitAborted : errWaitTimedOut;
}

int CDriver::ImageRequestConfigure(int number) try {
    return LockRequest(number, TRequestState::BeingConfigured) != nullptr ? errNone : errNoFreeRequest;
} catch (const Ekq& exception) {
    LogRequestFailure(Logger(), "kq::CDriver::ImageRequestConfigure", number, exception);
    return exception.Code();
}

int CDriver::ImageRequestUnlock(int number) {
    constexpr const char* kFunction = "kq::CDriver::ImageRequestUnlock";
    const CLockScope lock(m_requestLock);
    if (number < 0 || number >= std::ssize(m_requests)) {
        Logger().logError("%s: requestNr number %d is invalid\n", kFunction, number);
        return errInvalidRequestNumber;
    }
    try {
        return ProcHeadUnlock(*m_requests[number]);
    } catch (...) {
        LogRequestFailure(Logger(), kFunction, number, CurrentException());
        return errInternalError;
    }
}

int CDriver::ProcHeadUnlock(CProcHead& request) {
    switch (request.GetState()) {
    case TRequestState::BeingConfigured:
        return FinishConfiguration(request);
    case TRequestState::Ready:
        FreeRequest(request);
        return errNone;
    default:
        Logger().logError("%s: ERROR!!! requestNr %d was already unlocked or is in use\n",
                          "kq::CDriver::ProcHeadUnlock", request.Number());
        return errRequestNotLocked;
    }
}

/// Takes over the memory that the client has put into the request's "Image" list, or goes back to the driver's own.
int CDriver::FinishConfiguration(CProcHead& request) {
    constexpr const char* kFunction = "kq::CDriver::ProcHeadUnlock";
    const int number = request.Number();
    if (request.userLayout.GetBuffer() != nullptr) {
        m_pDeviceElement->OnRequestUnlocked(request);
        request.userLayout = CImageLayout2D();
    }
    if (const auto memory = request.Image().ReadClientMemory()) {
        const int alignment = m_lists.info.ChildAt(InfoEntry::CaptureBufferAlignment).ReadInt();
        if (memory->data == nullptr) {
            Logger().logError("%s: Invalid user buffer assigned to request number %d\n", kFunction, number);
            return errInvalidUserBuffer;
        }
        if (alignment != 0 && AlignPointer(memory->data, alignment) != memory->data) {
            Logger().logError(
                "%s: Someone tried to assign a misaligned user buffer to request number %d. Alignment needed: %d, "
                "address got: %p\n",
                kFunction, number, alignment, static_cast<void*>(memory->data));
            return errUserBufferMisaligned;
        }
        if (memory->size <= 0) {
            Logger().logError("%s: Someone tried to assign a user buffer with size 0 to request number %d.\n",
                              kFunction, number);
            return errUserBufferSizeZero;
        }
        request.userLayout.AttachBuffer(std::make_unique<CUserSuppliedBuffer>(std::span(memory->data, memory->size)));
    }
    FreeRequest(request);
    return errNone;
}

/// With the request lock held.
void CDriver::FreeRequest(CProcHead& request) {
    request.Image().ReleaseLayout();
    const ScopeExit enlist([&] { m_freeRequests.push_back(&request); });
    request.SetState(TRequestState::Idle, TRequestState::Ready, true);
    if (m_deviceWasBusy) {  // else the worker has nothing to reconsider, and a wake-up per frame is saved
        m_wakeEvent.Set();
    }
}

int CDriver::ImageRequestReset(int first, int second) {
    constexpr const char* kFunction = "kq::CDriver::ImageRequestReset";
    constexpr uint32_t kPatienceMs = 10'000;
    CEvent done;
    if (!m_controlQueue.Push({.function = rqfReset, .parameters = {first, second}, .done = &done})) {
        Logger().logError("%s: Failed to push image request reset message into queue. Driver might be shutting down.\n",
                          kFunction);
    } else if (done.WaitFor(kPatienceMs) == WaitResult::TimedOut) {
        Logger().logWarning(
            "%s: Timeout while waiting for request queue clearing (scheduler thread). Now waiting with infinite "
            "timeout\n",
            kFunction);
        done.WaitFor(kInfinite);  // a close ends it
    }
    return errNone;
}

int CDriver::AcquisitionStart() const {
    return RunAcquisitionMethod(Logger(), "kq::CDriver::AcquisitionStart", "start",
                                [this] { return m_pDeviceElement->AcquisitionStart(); });
}

int CDriver::AcquisitionStop() const {
    return RunAcquisitionMethod(Logger(), "kq::CDriver::AcquisitionStop", "stop",
                                [this] { return m_pDeviceElement->AcquisitionStop(); });
}

}  // namespace kq
