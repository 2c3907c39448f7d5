#pragma once

#include "devices/DeviceIdentification.h"
#include "driver/device/DeviceEnumerator.h"
#include "driver/device/DriverConfiguration.h"
#include "foundation/Sync.h"
#include "genicam/ModuleFeatures.h"

namespace kq {

class DeviceRedHERON;

/// Loads the GenTL producer, publishes the library-wide features, and keeps a device object for each camera that the
/// producer's interfaces have ever reported.
///
/// The host's calls, which run one at a time, use it; only they touch the devices. A client that executes
/// "InterfaceUpdateList" changes the interfaces on its own thread, which m_interfaceLock keeps apart from a pass.
/// Devices look up their interface from any thread, under m_handleLock alone, which is innermost.
class RedHERONEnumerator final : public DeviceEnumerator {
public:
    /// `libWideList` may be no component.
    RedHERONEnumerator(ComponentRef hostDeviceList, ComponentRef libWideList);
    /// Closes the drivers that are still open.
    ~RedHERONEnumerator() override;

    /// Throws when the configuration file is malformed or the producer cannot be loaded. Every pass fails after that.
    void Init();
    int RegisterLibWideFeatures();
    uint32_t Enumerate() override;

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

    // RedHERONEnumerator.cpp: set-up and the interfaces
    void InterfaceUpdateListCallback();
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
    DetectedDeviceInfo DescribeDevice(const Interface& interface, const std::string& deviceID, uint32_t index) const;
    void GetIPAndMAC(const Interface& interface, uint32_t index, DetectedDeviceInfo& info) const;
    void ProcessDetectedDevice(DetectedDeviceInfo info);
    void MarkMissingDevicesLost(const DetectedDevices& detected) const;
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

    mutable CCriticalSection m_interfaceLock;  // guards the two maps
    mutable std::mutex m_handleLock;           // also held while m_interfaces gains or loses an entry
    Interfaces m_interfaces;
    Interfaces m_vanishedInterfaces;  // still open, since closing one would take an open camera's streams with it
};

}  // namespace kq
