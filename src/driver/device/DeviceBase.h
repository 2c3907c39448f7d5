#pragma once

#include <memory>
#include <span>
#include <string>

#include "foundation/ComponentScopes.h"
#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/PropertyBuilder.h"

namespace kq {

class UserData;

/// The positions in a device's list; a derived device adds its own from 21 on.
enum class DeviceEntry {
    DeviceClass,
    Family,
    Product,
    Capabilities,
    Serial,
    State,
    DeviceID,
    DeviceVersion,
    FirmwareVersion,
    LoadSettings,
    AutoLoadSettingOrder,
    InterfaceLayout,
    CustomDataDirectory,
    DriverLib,
    DefaultRequestCount,
    ResultQueueCount,
    AllowUnrecommendedFeatures,
    AcquisitionStartStopBehaviour,
    UserData = 19,
    HWUpdateResult,
};

enum class DeviceClass { Generic, Camera, IntelligentCamera, FrameGrabber };
enum class DeviceState { Absent, Present, Initializing, Unreachable, PowerDown };
enum class InterfaceLayout { Generic, DeviceSpecific, GenICam };
enum class StartStopBehaviour { Default, User };
enum class AutoLoad { Auto, NoLoad };

namespace DeviceCapability {
enum : int32_t {
    None = 0,
    Hotplugable = 1,
    SelectableVideoInputs = 2,
    NonVolatileUserData = 4,
    CameraDescriptionSupport = 8,
    EventSupport = 16,
};
}

enum class HWUpdateResult {
    NoUpdatePerformed,
    UpdatingFirmware,
    FirmwareUpdateError,
    DeviceAlreadyInUse,
    FirmwareUpdateOK,
    SettingID,
    SetIDError,
    SetIDOK = 8,
    UserDataTooLong,
    UserDataWriteError,
    UserDataWriteOK,
    UserDataReadError,
    FirmwareVerifyError,
    FirmwareVerifyOK,
};

inline constexpr Choice kDeviceStates[] = {
    {"Absent", DeviceState::Absent},
    {"Present", DeviceState::Present},
    {"Initializing", DeviceState::Initializing},
    {"Unreachable", DeviceState::Unreachable},
    {"PowerDown", DeviceState::PowerDown},
};

constexpr int kMaxRequestCount = 32767;

struct DeviceIdentity {
    std::string product;
    std::string family;
    std::string serial;
    std::string driverLibrary;
    std::string deviceVersion;
    int32_t firmwareVersion = 0;
    std::string firmwareVersionFormat;
    int32_t deviceId = 0;
    DeviceState state = DeviceState::Present;
    DeviceClass deviceClass = DeviceClass::Camera;
    std::string loggerName;  ///< empty: the family followed by the device id
    int defaultRequestCount = 1;
};

/// One discovered camera: its list in the host's device list, which can be used without opening it, and its logger.
/// It lives from its first discovery until the enumerator goes, and is created and destroyed on the host's thread.
class DeviceBase {
public:
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;
    virtual ~DeviceBase();

    virtual std::string GetFamilyName() const = 0;
    /// While a driver instance is open, the entries that configure the opening are read-only.
    /// `flagsOnly` is for derived devices, which otherwise also publish their access and state.
    virtual void SetOpenState(bool open, bool flagsOnly);
    /// In bytes; 0 for a device without non-volatile user memory.
    virtual int GetUserDataMemorySize() const { return 0; }
    /// Replaces the content of that memory. Runs on a client's thread.
    virtual int WriteToHardware(std::span<const uint8_t> /*image*/) { return errFeatureNotAvailable; }

    /// Whether the configuration file exists in the "CustomDataDirectory".
    bool IsCustomFeatureFilePresent() const;

    LogMsgWriter& Logger() const { return *m_pLogWriter; }
    ComponentRef List() const { return m_hDeviceList; }
    ComponentRef Entry(IntOrEnum position) const { return m_hDeviceList.ChildAt(position); }

protected:
    DeviceBase(ComponentRef hostDeviceList, const DeviceIdentity& identity);

    /// Builds the list "UserData" anew from the memory's content. This and the next wait for the methods of the old
    /// list, so hold no lock that WriteToHardware() takes.
    void CreateUserDataFeatures(std::span<const uint8_t> image);
    /// For the destructor of a derived device, whose operations those methods call.
    void RemoveUserDataFeatures();
    /// Sees the memory's content before it is parsed.
    virtual void ProcessUserDataCustom(std::span<const uint8_t> /*image*/) {}

private:
    void CreateIdentityEntries(const DeviceIdentity& identity) const;
    void CreateOpeningEntries(const DeviceIdentity& identity) const;

    std::unique_ptr<LogMsgWriter> m_pLogWriter;
    OwnedList m_hDeviceList;  // its handlers point at this object
    std::unique_ptr<UserData> m_pUserData;
};

}  // namespace kq
