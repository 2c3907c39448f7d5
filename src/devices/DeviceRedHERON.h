#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "devices/DeviceIdentification.h"
#include "driver/device/DriverConfiguration.h"
#include "foundation/Handlers.h"
#include "foundation/Reentry.h"
#include "foundation/Sync.h"
#include "genicam/GenICamURLParser.h"

namespace kq {

class CRedHERON;
class RedHERONEnumerator;
struct DeviceControlRequest;

/// The device object of one camera: the entries that configure how it is opened, its GenTL handles, its description
/// files, its identity and user memory, and its driver instance while there is one.
///
/// The host's calls create and destroy the object under the exports' lock. Opening and closing its driver, and taking
/// in what a later pass has seen of the camera, run outside that lock, one at a time under m_hostLock; the error
/// listener's reports too, which only try it, since an open, a close or a pass may be waiting for them.
/// Clients call its methods, and the open driver's error listener reports losses, on threads of their own. m_lock
/// serialises all who open, use or close the camera; it is taken after m_hostLock and before any lock of the driver,
/// and never held while the error listener or a client's method is waited for. Each open, close, loss, return and
/// presence change marks its thread with a Transition of this object, and m_pDriver changes only under m_hostLock,
/// which they hold: a host's callback of one of them that closes the driver leaves the close to the enumerator's
/// closer. A pass's change of the camera while it is not open marks a Transition of PresenceSubject() instead, so that
/// a host's callback of what it is told may open the camera there, as it may on its own thread.
class DeviceRedHERON final : public GigEDevice {
public:
    DeviceRedHERON(const RedHERONEnumerator& enumerator, ComponentRef hostDeviceList, const DetectedDeviceInfo& info,
                   int deviceIndex);
    ~DeviceRedHERON() override;

    // For the host's calls.

    /// Takes over what a later enumeration pass has seen.
    void UpdatePropsCustom(const DetectedDeviceInfo& info);
    /// After each pass that has seen the camera.
    void HandleDeviceDetected(const std::string& ipAddress);
    /// Under the exports' lock: false when a driver is attached, or being opened or closed. Else the caller goes on
    /// with OpenDriver(), outside that lock.
    bool Claim();
    bool IsClaimed() const { return m_claimed; }
    /// Creates the driver instance and attaches it; throws what its construction throws, and then gives up the claim.
    CRedHERON& OpenDriver();
    /// Under the exports' lock, before CloseDriver(): the driver is no longer found, and so no other close waits for
    /// this one, which waits for the driver's threads and callbacks.
    void DetachForClose() { m_attached = nullptr; }
    /// Detaches and destroys that driver instance, unless another is attached by now, and gives up the claim.
    void CloseDriver(const void* pDriver);
    /// Only to be compared, under the exports' lock.
    const void* AttachedDriver() const { return m_attached; }
    /// What a pass has seen of the camera (null: it was missed), outside the exports' lock. Left to a later pass while
    /// an open, a close, a loss, a return or a change of the camera is under way, and an open camera's also unless
    /// `mayWaitForDriver` (see MayWaitForDevices()).
    void ApplyPresence(const DetectedDeviceInfo* pDetected, bool mayWaitForDriver);
    /// True also when the camera would not open for any other reason.
    bool IsInUse();

    std::string GetFamilyName() const override;
    void SetOpenState(bool open, bool flagsOnly) override;
    int GetUserDataMemorySize() const override;
    int WriteToHardware(std::span<const uint8_t> image) override;

    DeviceType GetDeviceType() const override { return m_deviceType; }
    bool Reopen() override;
    void Close() override;
    GenTL::DEV_HANDLE GetDeviceHandle() const override { return m_hDev; }
    GenTL::PORT_HANDLE GetPortHandle() const override { return m_hPort; }
    bool GetSelectedDeviceDescription(std::string& xml) override;
    void UpdateXMLDescriptionSublists() override;
    bool ReportLost() override;
    bool ReportReturned() override;
    void HandleDeviceLost(bool foundMissingByEnumeration);
    /// `ipAddress` may be empty. False when the camera would not open.
    bool HandleDeviceReappeared(const std::string& ipAddress);

private:
    /// Holds m_lock, opens the camera unless it is open, and in that case closes it at the end.
    class OpenScope : Scope {
    public:
        OpenScope(DeviceRedHERON& device, DeviceAccess access);
        ~OpenScope();
        explicit operator bool() const { return m_device.m_hDev != nullptr; }

    private:
        DeviceRedHERON& m_device;
        const Transition m_transition;
        const CLockScope m_lock;
        const bool m_wasClosed;
    };

    class FlashWriter;
    struct IdentityText;

    // DeviceRedHERON.cpp: the entries of the device's list
    void CreateAddressEntries(const DetectedDeviceInfo& info) const;
    void CreateAccessEntries(bool supportsSwitchover) const;
    void CreateDescriptionEntries() const;
    void AdjustBaseEntries(const DetectedDeviceInfo& info) const;
    void AttachChangeHandler();
    void UpdateInterfaces(const DetectedDeviceInfo& info);
    void ShowSelectedInterface() const;
    int OnPropChanged() const;

    // DeviceAccess.cpp
    GenTL::IF_HANDLE GetInterfaceHandle() const;
    DeviceAccess DesiredAccess() const;
    void PrepareSwitchover(DeviceAccess access) const;
    bool Open(DeviceAccess access);
    bool OpenWithDesiredAccess() { return Open(DesiredAccess()); }
    bool IsOpenOrAttached() const { return m_hDev != nullptr || m_pDriver; }
    /// Marks a pass's change of the camera while it is not open: an export called back from it leaves the camera
    /// alone as in its other transitions, but may open it.
    const void* PresenceSubject() const { return &m_presenceSubject; }
    void TellPresence(const DetectedDeviceInfo* pDetected);
    void TakeUpPresence(const DetectedDeviceInfo* pDetected);
    bool IsPresent() const;
    void StopErrorListener() const;
    void StopDriver() const;
    bool RestartDriver();

    // DeviceDescriptions.cpp
    std::string GetDescriptionCacheDirectory() const;
    std::vector<GenICamURLInfo> ReadDescriptionLocations() const;
    ComponentRef FindLocation(size_t index) const;
    void CreateXMLDescriptionSublists();
    void CreateDescriptionFileList(size_t index, const GenICamURLInfo& record);
    bool GetDescriptionData(ComponentRef location, std::string& data);
    bool ReadDescriptionDataFromDirectory(const std::string& name, std::string& data) const;
    bool ReadDescriptionDataFromDevice(ComponentRef location, std::string& data);
    int DoDownload(const MethodCall& call);

    // DeviceFlash.cpp
    void RegisterIdentityFunctions();
    void ReadUserData();
    template <typename Operation>
    int RunIdentityStub(const char* stub, const MethodCall& call, std::initializer_list<ValueType> parameters,
                        const Operation& operation);
    int SetSerialAndTypeStub(const MethodCall& call);
    int SetManufacturerAndMACStub(const MethodCall& call);
    int SetFirmwareStorageLocationStub(const MethodCall& call);
    int SetDeviceVersionStub(const MethodCall& call);
    int WriteIdentity(const char* function, std::initializer_list<IdentityText> texts,
                      const std::function<void(FlashWriter&)>& writeWords = {});
    bool FitsItsRegister(const char* function, const IdentityText& text) const;
    int SetSerialAndType(const std::string& serial, const std::string& type);
    int SetManufacturerAndMAC(const std::string& manufacturer, const std::string& macText);
    int SetFirmwareStorageLocation(int32_t location);
    int SetDeviceVersion(const std::string& version);

    const RedHERONEnumerator& m_enumerator;
    const DeviceType m_deviceType;
    const DriverConfiguration m_configuration;
    bool m_autoNegotiatePacketSizeSupported = true;  // under the exports' lock, or m_hostLock while it is claimed
    ComponentRef m_hPropChangedCallback;

    /// See above; outermost, only tried by a pass, and held by the in-use probe too. Recursive, since a host may search
    /// from a callback of an open.
    std::recursive_mutex m_hostLock;
    std::atomic<bool> m_claimed = false;            // changed under the exports' lock, or given up under m_hostLock
    std::atomic<const void*> m_attached = nullptr;  // m_pDriver, for the exports' lookups
    const char m_presenceSubject = 0;               // only its address counts

    mutable CCriticalSection m_lock;  // guards changes of the members below, and the entries "State" and "InterfaceID"
    std::string m_deviceID;
    std::map<std::string, std::string> m_interfaces;
    std::atomic<GenTL::DEV_HANDLE> m_hDev = nullptr;
    std::atomic<GenTL::PORT_HANDLE> m_hPort = nullptr;
    std::unique_ptr<CRedHERON> m_pDriver;  // changed under m_hostLock and m_lock, so either is enough to read it
};

}  // namespace kq
