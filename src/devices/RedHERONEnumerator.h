#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "devices/DeviceIdentification.h"
#include "driver/device/DeviceEnumerator.h"
#include "driver/device/DriverConfiguration.h"
#include "foundation/Sync.h"
#include "foundation/Thread.h"
#include "genicam/ModuleFeatures.h"

namespace kq {

class DeviceRedHERON;

/// Loads the GenTL producer, publishes the library-wide features, and keeps a device object for each camera that the
/// producer's interfaces have ever reported.
///
/// The host's calls use it under the exports' lock, one at a time; those that work on one camera (an open, a close, the
/// presence changes of a pass) do so outside that lock and hold a Lease meanwhile, which keeps the enumerator and its
/// devices alive. Their callbacks may call the exports again, so the enumerator is taken away under that lock and
/// waited for and destroyed after it. A close that its caller's thread cannot wait for goes to m_closer, which holds
/// a lease for it meanwhile. A client that executes "InterfaceUpdateList" changes the interfaces on its own
/// thread, which m_interfaceLock keeps apart from a pass. Devices look up their interface from any thread, under
/// m_handleLock alone, which is innermost.
class RedHERONEnumerator final : public DeviceEnumerator {
public:
    /// Keeps the enumerator from being destroyed while a host's call works on one of its devices. It belongs to the
    /// thread that took it.
    class Lease {
    public:
        explicit Lease(RedHERONEnumerator& enumerator);
        /// Whether the calling thread holds a lease on any enumerator: it cannot wait for the leases to end.
        static bool IsHeldByThisThread();
        /// For a lease that another thread's work holds from now on.
        void LeaveThisThread();
        Lease(Lease&& other) noexcept
            : m_pEnumerator(std::exchange(other.m_pEnumerator, nullptr)), m_isThisThreads(other.m_isThisThreads) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

    private:
        RedHERONEnumerator* m_pEnumerator;
        bool m_isThisThreads = true;
    };

    /// The interfaces' features that a renewal of the interfaces has replaced: their methods refuse new calls; they
    /// end, with their lists, once no lock is held that a call in flight may be waiting for, and only then are the
    /// new features published under the names that the old ones leave.
    using Withdrawn = std::vector<std::unique_ptr<ModuleFeatures>>;

    /// A camera that a pass has seen, with what it saw; or, without it, one that the pass has missed.
    using PresenceChange = std::pair<DeviceRedHERON*, std::optional<DetectedDeviceInfo>>;

    /// What a pass has seen of the cameras that it knew already. Taking it in may take round trips to them, and tells
    /// the host, whose callbacks may call any export, and so is left to the host's call once it has let go of the
    /// exports' lock.
    class PresenceChanges {
    public:
        PresenceChanges(RedHERONEnumerator& enumerator, Lease lease, std::vector<PresenceChange> changes,
                        bool mayWaitForDevices)
            : m_enumerator(enumerator),
              m_lease(std::move(lease)),
              m_changes(std::move(changes)),
              m_mayWaitForDevices(mayWaitForDevices) {}
        /// Without the exports' lock. Where the thread may wait for devices, also ends the features that the pass has
        /// replaced, and publishes the new ones.
        void Apply() const;

    private:
        RedHERONEnumerator& m_enumerator;
        Lease m_lease;
        std::vector<PresenceChange> m_changes;
        bool m_mayWaitForDevices;
    };

    /// `libWideList` may be no component.
    RedHERONEnumerator(ComponentRef hostDeviceList, ComponentRef libWideList);
    /// Closes the drivers that are still open, once the leases have ended.
    ~RedHERONEnumerator() override;

    /// Until every lease has ended. Without the exports' lock, which a leased call's callbacks may need, and not on a
    /// thread that holds a lease.
    void WaitForLeases();

    /// Throws when the configuration file is malformed or the producer cannot be loaded. Every pass fails after that.
    void Init();
    int RegisterLibWideFeatures();
    uint32_t Enumerate() override;
    /// What the passes since the last call left to be applied, under `lease`. Under the exports' lock. Only the
    /// changes of cameras that are not open where the calling thread may not wait for devices (MayWaitForDevices()).
    PresenceChanges TakePresenceChanges(Lease lease, bool mayWaitForDevices);

    /// A close that the calling thread cannot carry out itself, since it is one of the driver's own threads or inside a
    /// transition (see MayWaitForDevices()): the enumerator's own thread does it once the device is free. The driver is
    /// detached for the close already, under the exports' lock.
    void CloseLater(DeviceRedHERON& device, const void* pDriver, Lease lease);
    /// False when that thread could not be started.
    bool CanCloseLater() const { return m_closer.IsRunning(); }

    /// By the name of the device's list. This and the next answer null when there is none.
    DeviceRedHERON* FindDeviceByHandle(ComponentRef deviceList) const;
    DeviceRedHERON* FindDeviceByDriver(const void* pDriver) const;

    // For the devices.

    /// Null for an interface that is not there now.
    GenTL::IF_HANDLE GetInterfaceHandle(const std::string& interfaceID) const;
    /// No component when the host has given no library-wide list.
    ComponentRef CallbacksList() const { return m_callbacks; }

private:
    struct Interface {
        GenTL::IF_HANDLE m_handle = nullptr;
        std::unique_ptr<ModuleFeatures> m_pFeatures;  ///< null when it has no description
    };
    using Interfaces = std::map<std::string, Interface>;                // by id
    using DetectedDevices = std::map<std::string, DetectedDeviceInfo>;  // by serial number
    struct PendingClose {
        DeviceRedHERON* pDevice;
        const void* pDriver;
        Lease lease;
    };

    // RedHERONEnumerator.cpp: set-up and the interfaces
    void RunCloser();
    void InterfaceUpdateListCallback();
    /// Without any of the enumerator's locks, nor the exports'.
    void EndWithdrawnFeatures();
    void PublishInterfaceFeatures();
    uint32_t RefreshInterfaces();
    uint32_t GetInterfaceCount() const;
    uint32_t UpdateInterfaceList();
    void OpenInterface(const std::string& id);
    void LogInterfaceReportedTwice(const std::string& id, const std::set<std::string>& previous) const;
    void CreateInterfaceFeatureList();
    void CloseInterfaces(Interfaces& interfaces, const char* function) const;
    using IDQuery = decltype(GenTLFunctionTable::pIFGetDeviceID_);
    std::optional<std::string> QueryID(const char* function, const char* name, IDQuery query, void* hModule,
                                       uint32_t index) const;

    // EnumerationPass.cpp
    DetectedDevices DetectDevices();
    void UpdateDeviceList(const Interface& interface) const;
    void CollectDevices(const std::string& interfaceID, const Interface& interface, DetectedDevices& devices) const;
    bool IsClaimed(const std::string& serial) const;
    DetectedDeviceInfo DescribeDevice(const Interface& interface, const std::string& deviceID, uint32_t index,
                                      bool askCamera) const;
    void GetIPAndMAC(const Interface& interface, uint32_t index, DetectedDeviceInfo& info) const;
    void GetIPAndMACFromProducer(const Interface& interface, DetectedDeviceInfo& info) const;
    void ProcessDetectedDevice(DetectedDeviceInfo info);
    void MarkMissingDevicesLost(const DetectedDevices& detected);
    void LeavePresenceChange(DeviceRedHERON& device, std::optional<DetectedDeviceInfo> detected);
    void CloseVanishedInterfaces();

    const ComponentRef m_libWideList;
    DriverConfiguration m_configuration;
    GenTL::TL_HANDLE m_TLHandle = nullptr;
    int m_nextDeviceIndex = 0;

    OwnedList m_callbacks;
    OwnedList m_genTLList;
    ComponentRef m_interfaceLists;
    std::unique_ptr<ModuleFeatures> m_pSystem;
    GenApi::CCommandPtr m_pInterfaceUpdateList;
    GenApi::CallbackHandleType m_interfaceUpdateCallback = 0;

    mutable CCriticalSection m_interfaceLock;  // guards the two maps, the features in them and the two below
    mutable std::mutex m_handleLock;           // also held while m_interfaces gains or loses an entry
    Interfaces m_interfaces;
    Interfaces m_vanishedInterfaces;  // still open, since closing one would take an open camera's streams with it
    Withdrawn m_withdrawn;
    int m_withdrawnEnding = 0;  // threads that have taken withdrawn features from m_withdrawn and are ending them

    std::vector<PresenceChange> m_presenceChanges;  // for the host's calls; one for each known device, the latest

    std::mutex m_closeLock;  // guards m_pendingCloses; innermost
    std::deque<PendingClose> m_pendingCloses;
    CEvent m_closeRequested;
    CThread m_closer;  // for the whole life of the enumerator

    std::mutex m_leaseLock;  // guards m_leases; innermost
    std::condition_variable m_leasesEnded;
    int m_leases = 0;
};

}  // namespace kq
