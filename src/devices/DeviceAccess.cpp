// DeviceRedHERON: opening and closing the camera, its driver instance, and its coming and going.

#include "chain/DeviceFuncObj.h"
#include "devices/DeviceRedHERON.h"
#include "devices/RedHERON.h"
#include "devices/RedHERONEnumerator.h"
#include "foundation/Reentry.h"
#include "gige/stream/ErrorListener.h"

namespace kq {
namespace {

constexpr const char* kOpen = "kq::DeviceRedHERON::Open";

void PublishState(const CDriver& driver, DeviceState state) {
    driver.Lists().info.ChildAt(InfoEntry::State).WriteInt(state);
}

}  // namespace

DeviceRedHERON::OpenScope::OpenScope(DeviceRedHERON& device, DeviceAccess access)
    : m_device(device), m_transition(&device), m_lock(device.m_lock), m_wasClosed(device.m_hDev == nullptr) {
    if (m_wasClosed) {
        device.Open(access);
    }
}

DeviceRedHERON::OpenScope::~OpenScope() {
    try {
        if (m_wasClosed) {
            m_device.Close();
        }
    } catch (...) {
        LogCurrentException(m_device.Logger(), "kq::DeviceRedHERON::Close");
    }
}

GenTL::IF_HANDLE DeviceRedHERON::GetInterfaceHandle() const {
    return m_enumerator.GetInterfaceHandle(Entry(GigEDeviceEntry::InterfaceID).ReadAsString());
}

DeviceAccess DeviceRedHERON::DesiredAccess() const {
    return Entry(GigEDeviceEntry::DesiredAccess).ReadEnum<DeviceAccess>();
}

void DeviceRedHERON::PrepareSwitchover(DeviceAccess access) const {
    const ComponentRef enable = Entry(GigEDeviceEntry::SwitchoverEnable);
    if (!enable || Producer().pTLIKQ_IFSetDeviceInfo_ == nullptr) {
        return;
    }
    const auto set = [this](GenTL::DEVICE_INFO_CMD command, auto value, const char* arguments) {
        size_t size = sizeof value;
        CheckGenTLCall(Logger(), kOpen,
                       Producer().pTLIKQ_IFSetDeviceInfo_(GetInterfaceHandle(), m_deviceID.c_str(), command, nullptr,
                                                          &value, &size),
                       "pTLIKQ_IFSetDeviceInfo_", arguments);
    };
    set(GenTL::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE,
        static_cast<GenTL::bool8_t>(access == DeviceAccess::Control && enable.ReadBool()),
        "( GetInterfaceHandle(), m_deviceID.c_str(), GenICam::Client::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE, 0, "
        "&primaryApplicationSwitchoverEnable, &bufSize )");
    set(GenTL::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_KEY,
        static_cast<uint32_t>(access != DeviceAccess::Read ? Entry(GigEDeviceEntry::SwitchoverKey).ReadInt64() : 0),
        "( GetInterfaceHandle(), m_deviceID.c_str(), GenICam::Client::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_KEY, 0, "
        "&primaryApplicationSwitchoverKey, &bufSize )");
}

bool DeviceRedHERON::Open(DeviceAccess access) {
    const CLockScope lock(m_lock);
    const ComponentRef granted = Entry(GigEDeviceEntry::GrantedAccess);
    PrepareSwitchover(access);
    GenTL::DEV_HANDLE hDev = nullptr;
    const GenTL::GC_ERROR opened = CheckGenTLCall(
        Logger(), kOpen,
        Producer().pIFOpenDevice_(GetInterfaceHandle(), m_deviceID.c_str(), static_cast<int32_t>(access), &hDev),
        "pIFOpenDevice_", "( GetInterfaceHandle(), m_deviceID.c_str(), access, &m_hDev )");
    if (opened != GenTL::GC_ERR_SUCCESS) {
        granted.WriteInt(opened == GenTL::GC_ERR_ACCESS_DENIED ? DeviceAccess::None : DeviceAccess::Unknown);
        return false;
    }
    m_hDev = hDev;
    granted.WriteInt(access);
    GenTL::PORT_HANDLE hPort = nullptr;
    if (CheckGenTLCall(Logger(), kOpen, Producer().pDevGetPort_(hDev, &hPort), "pDevGetPort_",
                       "( m_hDev, &m_hPort )") != GenTL::GC_ERR_SUCCESS) {
        return false;
    }
    m_hPort = hPort;
    return true;
}

void DeviceRedHERON::Close() {
    const CLockScope lock(m_lock);
    m_hPort = nullptr;
    if (const GenTL::DEV_HANDLE hDev = m_hDev.exchange(nullptr)) {
        CheckGenTLCall(Logger(), "kq::DeviceRedHERON::Close", Producer().pDevClose_(hDev), "pDevClose_", "( m_hDev )");
    }
    Entry(GigEDeviceEntry::GrantedAccess).WriteInt(DeviceAccess::Unknown);
}

bool DeviceRedHERON::Reopen() {
    const CLockScope lock(m_lock);
    Close();
    if (!OpenWithDesiredAccess()) {
        if (m_hDev != nullptr) {  // without its port it is of no use
            Close();
        }
        return false;
    }
    if (!m_pDriver) {  // it may be back before an enumeration has noticed, and its next loss must count
        Entry(DeviceEntry::State).WriteInt(DeviceState::Present);
    }
    return true;
}

bool DeviceRedHERON::IsInUse() {
    // Claimed, it may be opening without a handle yet; a callback of its own transition is not to open it meanwhile.
    if (m_claimed || Transition::IsUnderWay(this)) {
        return true;
    }
    // A pass's change of the camera only tries it, and so is left to a later pass while the probe calls the host back.
    const std::lock_guard host(m_hostLock);
    const CLockScope lock(m_lock);
    return IsOpenOrAttached() || !OpenScope(*this, DeviceAccess::Control);
}

bool DeviceRedHERON::Claim() {
    return !m_claimed.exchange(true);
}

CRedHERON& DeviceRedHERON::OpenDriver() {
    const Transition transition(this);
    const std::lock_guard host(m_hostLock);
    std::unique_ptr<CRedHERON> pDriver;
    try {
        pDriver = std::make_unique<CRedHERON>(*this);
    } catch (...) {
        m_claimed = false;
        throw;
    }
    const CLockScope lock(m_lock);
    m_pDriver = std::move(pDriver);
    m_attached = m_pDriver.get();
    if (!IsPresent()) {  // lost while the driver was set up
        StopDriver();
    }
    return *m_pDriver;
}

void DeviceRedHERON::CloseDriver(const void* pDriver) {
    const Transition transition(this);
    const std::lock_guard host(m_hostLock);
    if (pDriver == nullptr || m_pDriver.get() != pDriver) {  // closed by another call meanwhile
        return;
    }
    std::unique_ptr<CRedHERON> pClosed;  // goes after the lock: it waits for its error listener
    {
        const CLockScope lock(m_lock);
        pClosed = std::move(m_pDriver);
        m_attached = nullptr;
    }
    pClosed.reset();
    m_claimed = false;
}

void DeviceRedHERON::ApplyPresence(const DetectedDeviceInfo* pDetected, bool mayWaitForDriver) {
    if (Transition::IsUnderWay(this) || Transition::IsUnderWay(PresenceSubject())) {
        return;  // searched from a callback of its own change: a later pass sees it
    }
    const std::unique_lock host(m_hostLock, std::try_to_lock);
    if (!host) {  // a later pass sees the camera again
        return;
    }
    if (!m_claimed) {
        TellPresence(pDetected);
    } else if (m_pDriver && mayWaitForDriver) {  // without a driver, it is being opened on another thread
        TakeUpPresence(pDetected);
    }
}

/// The camera is not open: the host may open it from a callback of what it is told here, on this thread, and the rest
/// of the change then follows the driver that it has opened.
void DeviceRedHERON::TellPresence(const DetectedDeviceInfo* pDetected) {
    const Transition transition(PresenceSubject());
    if (pDetected == nullptr) {
        HandleDeviceLost(true);
        return;
    }
    UpdatePropsCustom(*pDetected);
    HandleDeviceDetected(pDetected->ipAddress);
    SetOpenState(m_pDriver != nullptr, true);
}

/// An open camera is lost once the producer has given up its session, whether or not its error listener has heard of
/// it, and however the camera answers discovery now; while its session holds, a late answer does not make it lost.
void DeviceRedHERON::TakeUpPresence(const DetectedDeviceInfo* pDetected) {
    const Transition transition(this);
    const bool isServed = IsServed(m_hDev);
    if (pDetected != nullptr) {
        if (!isServed) {
            HandleDeviceLost(false);  // as the listener tells it, which then takes the camera up again as below
        }
        UpdatePropsCustom(*pDetected);
        HandleDeviceDetected(pDetected->ipAddress);
        SetOpenState(m_pDriver != nullptr, true);
    } else if (!isServed || !IsReachable(m_hDev, Logger())) {
        HandleDeviceLost(true);
    }
}

bool DeviceRedHERON::IsPresent() const {
    return Entry(DeviceEntry::State).ReadEnum<DeviceState>() == DeviceState::Present;
}

/// Under m_hostLock, without m_lock, which the listener may be waiting for.
void DeviceRedHERON::StopErrorListener() const {
    if (m_pDriver) {
        m_pDriver->EnableErrorListener(false);
    }
}

/// Under m_lock, and so it leaves the error listener, which may be waiting for that lock, to the caller.
void DeviceRedHERON::StopDriver() const {
    m_pDriver->SendDeviceControl({.code = DeviceControlCode::Stop});
    PublishState(*m_pDriver, DeviceState::Absent);
}

bool DeviceRedHERON::RestartDriver() {
    if (!Reopen()) {
        return false;
    }
    try {
        m_pDriver->SendDeviceControl({.code = DeviceControlCode::Start});
    } catch (...) {
        LogCurrentException(Logger(), "kq::DeviceRedHERON::HandleDeviceReappeared");
        StopDriver();
        Close();
        return false;
    }
    PublishState(*m_pDriver, DeviceState::Present);
    return true;
}

bool DeviceRedHERON::ReportLost() {
    const Transition transition(this);
    const std::unique_lock host(m_hostLock, std::try_to_lock);
    if (host) {
        HandleDeviceLost(false);
    }
    return host.owns_lock();
}

bool DeviceRedHERON::ReportReturned() {
    const Transition transition(this);
    const std::unique_lock host(m_hostLock, std::try_to_lock);
    return host && HandleDeviceReappeared({});
}

void DeviceRedHERON::HandleDeviceLost(bool foundMissingByEnumeration) {
    if (foundMissingByEnumeration) {
        StopErrorListener();
    }
    const CLockScope lock(m_lock);
    const ComponentRef state = Entry(DeviceEntry::State);
    if (state.ReadEnum<DeviceState>() != DeviceState::Absent) {
        state.WriteInt(DeviceState::Absent);
        if (m_pDriver) {
            StopDriver();
        }
    }
}

void DeviceRedHERON::HandleDeviceDetected(const std::string& ipAddress) {
    if (!IsPresent()) {
        StopErrorListener();  // it watches the handle that is about to be closed; the driver's start brings it back
        HandleDeviceReappeared(ipAddress);
        if (m_pDriver && IsPresent()) {
            m_pDriver->EnableErrorListener(true);  // in case the listener itself has just found the camera again
        }
    }
}

bool DeviceRedHERON::HandleDeviceReappeared(const std::string& ipAddress) {
    const CLockScope lock(m_lock);
    if (IsPresent()) {
        return true;
    }
    if (!ipAddress.empty()) {
        Entry(GigEDeviceEntry::DeviceIPAddress).WriteString(ipAddress);
    }
    if (m_pDriver && !RestartDriver()) {
        return false;
    }
    Entry(DeviceEntry::HWUpdateResult).WriteInt(HWUpdateResult::NoUpdatePerformed);
    Entry(DeviceEntry::State).WriteInt(DeviceState::Present);
    return true;
}

}  // namespace kq
