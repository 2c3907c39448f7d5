// The library's six exports.

#include <source_location>

#include "devices/DeviceRedHERON.h"
#include "devices/RedHERON.h"
#include "devices/RedHERONEnumerator.h"
#include "foundation/Globals.h"
#include "foundation/Reentry.h"
#include "host/DriverInterface.h"
#include "os/FileVersion.h"

namespace kq {
namespace {

KQ_DEFINE_FILE_VERSION();

constexpr const char* kSourceUnit = "Common/kqRedHERONCAPI";
constexpr const char* kGetParam = "DriverGetParam";

LogMsgWriter& g_logger = GetDriverLogger();

/// Guards the variables below and the enumerator's map of devices, and lets one export at a time use them. Opening
/// and closing a camera, and taking in what a pass has seen of the cameras that it knew, run after it has been let go
/// (see RedHERONEnumerator::Lease), so that no round trip to an open camera is made under it, and the host's callbacks
/// of what it is told may call any export. A change handler of the host may call back in, also from such a call; and
/// so nothing waits for one under this lock.
CCriticalSection g_exportLock;
ComponentRef g_libWideList;
/// Owned. Only DriverEnumClose() ends it: at the process's exit the producer may have gone first.
RedHERONEnumerator* g_pEnumerator = nullptr;
/// While DriverEnumClose() waits for the calls that hold leases on the enumerator that it has taken away, and destroys
/// it. A new one meanwhile would open the producer that the old one is about to close, so a search finds nothing.
bool g_isClosing = false;

thread_local int t_exportLockDepth = 0;

/// g_exportLock, counted for the calling thread: a search called back under another export's hold of it leaves what
/// it has seen of the cameras to a later call, since taking that in calls the host back and may take round trips.
class ExportLock {
public:
    ExportLock() : m_lock(g_exportLock) { ++t_exportLockDepth; }
    ~ExportLock() { --t_exportLockDepth; }
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

    static bool IsNested() { return t_exportLockDepth > 1; }

private:
    const CLockScope m_lock;
};

/// Runs the body of an export; an exception is logged and becomes its code.
template <typename Body>
int32_t RunExport(const char* name, const Body& body, std::source_location where = std::source_location::current()) {
    try {
        return body();
    } catch (...) {
        const Ekq exception = CurrentException();
        g_logger.logError("%s(%s: %u): Exception: %s(%d)\n", name, kSourceUnit, where.line(), exception.what(),
                          exception.Code());
        return exception.Code();
    }
}

int32_t Answer(DriverParamValue& output, int32_t value) {
    output.kind = ValueType::Int64;
    output.value.i32 = value;
    return errNone;
}

int32_t QueryDeviceInUse(const DriverParamValue& input, DriverParamValue& output) {
    const char* family = GetRedHERONFamilyName();
    if (input.kind != ValueType::Handle) {
        g_logger.logError("%s(%s): Invalid input parameter type: got: %d expected: %d for parameter %d!\n", kGetParam,
                          family, static_cast<int>(input.kind), static_cast<int>(ValueType::Handle),
                          DriverParam::DeviceInUse);
        return errInvalidParameter;
    }
    std::optional<RedHERONEnumerator::Lease> lease;
    DeviceRedHERON* pDevice = nullptr;
    {
        const ExportLock lock;
        if (g_pEnumerator == nullptr) {
            g_logger.logError("%s(%s): This device driver library has not been initialised so far!\n", kGetParam,
                              family);
            return errDeviceNotFound;
        }
        pDevice = g_pEnumerator->FindDeviceByHandle(ComponentRef(input.value.handle));
        if (pDevice == nullptr) {
            g_logger.logError("%s(%s): Device not found (0x%x) during processing of parameter %d!\n", kGetParam, family,
                              input.value.handle, DriverParam::DeviceInUse);
            return errDeviceNotFound;
        }
        lease.emplace(*g_pEnumerator);
    }
    // Its probe opens the camera, which calls the host back: after the lock, as an open is.
    return Answer(output, pDevice->IsInUse());
}

/// Only to be compared: the list may be anybody's.
const void* InstanceOf(ComponentRef driverData) {
    const auto childOf = [](ComponentRef list, IntOrEnum position) {
        return list.IsValid() && list.IsList() ? list.ChildAt(position) : ComponentRef();
    };
    const ComponentRef getInstance = childOf(childOf(driverData, DriverDataEntry::Methods), MethodEntry::GetInstance);
    return getInstance && getInstance.GetName() == "GetInstance@p" ? getInstance.Call().pointer : nullptr;
}

}  // namespace
}  // namespace kq

using namespace kq;

int32_t DriverSetParam(int32_t /*ignored*/, int32_t id, const DriverParamValue* values, size_t count) {
    return RunExport("DriverSetParam", [&]() -> int32_t {
        const ExportLock lock;
        if (values == nullptr) {
            return errInputParameterInvalid;
        }
        if (id != DriverParam::LibWideFeatures) {
            return errUnknownParameterID;
        }
        if (count == 0 || values->kind != ValueType::Handle) {
            return errInvalidParameter;
        }
        g_libWideList = ComponentRef(values->value.handle);
        return errNone;
    });
}

int32_t DriverEnum(ComponentHandle deviceList) try {
    int32_t found = 0;
    std::optional<RedHERONEnumerator::PresenceChanges> changes;
    {
        const ExportLock lock;
        if (g_isClosing) {
            return 0;
        }
        const bool isNew = g_pEnumerator == nullptr;
        if (isNew) {
            g_pEnumerator = new RedHERONEnumerator(ComponentRef(deviceList), g_libWideList);
        }
        RedHERONEnumerator::Lease lease(*g_pEnumerator);  // also for the callbacks of the pass
        if (isNew) {
            g_pEnumerator->Init();
            g_pEnumerator->RegisterLibWideFeatures();
        }
        found = static_cast<int32_t>(g_pEnumerator->Enumerate());
        if (!ExportLock::IsNested()) {  // else the call that holds the lock takes them, or a later one
            changes.emplace(g_pEnumerator->TakePresenceChanges(std::move(lease), MayWaitForDevices()));
        }
    }
    if (changes) {
        changes->Apply();
    }
    return found;
} catch (...) {
    const Ekq exception = CurrentException();
    g_logger.logError("%s(%s: %d): Exception handled: %s/%d.\n", "DriverEnum", kSourceUnit, __LINE__, exception.what(),
                      exception.Code());
    return 0;
}

int32_t DriverInit(ComponentHandle device, ComponentHandle* driverData) {
    return RunExport("DriverInit", [&]() -> int32_t {
        if (driverData == nullptr) {
            return errInputParameterInvalid;
        }
        std::optional<RedHERONEnumerator::Lease> lease;
        DeviceRedHERON* pDevice = nullptr;
        {
            const ExportLock lock;
            pDevice = g_pEnumerator ? g_pEnumerator->FindDeviceByHandle(ComponentRef(device)) : nullptr;
            if (pDevice == nullptr) {
                return errDeviceNotFound;
            }
            if (Transition::IsUnderWay(pDevice) || !pDevice->Claim()) {
                return errDeviceBusy;
            }
            lease.emplace(*g_pEnumerator);
        }
        *driverData = pDevice->OpenDriver().Lists().driverData.Handle();
        return errNone;
    });
}

int32_t DriverGetParam(int32_t /*ignored*/, int32_t id, const DriverParamValue* input, size_t inputCount,
                       DriverParamValue* output, size_t outputCount) {
    return RunExport(kGetParam, [&]() -> int32_t {
        const bool hasOutput = output != nullptr && outputCount != 0;
        switch (id) {
        case DriverParam::Present:
        case DriverParam::Supported:
            if (!hasOutput) {
                g_logger.logError("%s(%s): Invalid output parameter: %p %zu for parameter %d!\n", kGetParam,
                                  GetRedHERONFamilyName(), static_cast<void*>(output), outputCount, id);
                return errInvalidParameter;
            }
            return Answer(*output, 1);
        case DriverParam::Reserved:
        case DriverParam::DeviceInUse: {
            if (!hasOutput || input == nullptr || inputCount == 0) {
                g_logger.logError("%s(%s): Invalid parameter: %p %zu %p %zu for parameter %d!\n", kGetParam,
                                  GetRedHERONFamilyName(), static_cast<const void*>(input), inputCount,
                                  static_cast<void*>(output), outputCount, id);
                return errInvalidParameter;
            }
            const DriverParamValue argument = *input;  // the host may pass one record for both
            Answer(*output, 0);
            return id == DriverParam::DeviceInUse ? QueryDeviceInUse(argument, *output) : errNone;
        }
        default:
            return errUnknownParameterID;
        }
    });
}

int32_t DriverClose(ComponentHandle driverData) {
    return RunExport("DriverClose", [&]() -> int32_t {
        std::optional<RedHERONEnumerator::Lease> lease;
        DeviceRedHERON* pDevice = nullptr;
        const void* pInstance = InstanceOf(ComponentRef(driverData));
        {
            const ExportLock lock;
            pDevice = g_pEnumerator ? g_pEnumerator->FindDeviceByDriver(pInstance) : nullptr;
            if (pDevice == nullptr) {
                return errInvalidObjectHandle;
            }
            const bool mayWait = MayWaitForDevices();
            if (!mayWait && !g_pEnumerator->CanCloseLater()) {
                return errDeviceBusy;
            }
            pDevice->DetachForClose();  // a second close, from a callback of this one too, answers at once
            lease.emplace(*g_pEnumerator);
            if (!mayWait) {  // the thread is one that the close would wait for, or holds what it needs
                g_pEnumerator->CloseLater(*pDevice, pInstance, std::move(*lease));
                return errNone;
            }
        }
        pDevice->CloseDriver(pInstance);
        return errNone;
    });
}

/// Takes the enumerator away at once, so that the other exports answer as without one, and then waits for the calls
/// that work on its devices: their callbacks may call the exports meanwhile.
int32_t DriverEnumClose() {
    return RunExport("DriverEnumClose", []() -> int32_t {
        RedHERONEnumerator* pClosed = nullptr;
        {
            const ExportLock lock;
            // Called back from a call that works on it, or on a thread that it would wait for.
            if (g_pEnumerator != nullptr && (RedHERONEnumerator::Lease::IsHeldByThisThread() || !MayWaitForDevices())) {
                return errDeviceBusy;
            }
            pClosed = std::exchange(g_pEnumerator, nullptr);
            if (pClosed == nullptr) {  // none, or another close has taken it
                return errNone;
            }
            g_isClosing = true;
        }
        pClosed->WaitForLeases();
        delete pClosed;
        const ExportLock lock;
        g_isClosing = false;
        return errNone;
    });
}
