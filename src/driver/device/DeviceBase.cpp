/*
 * Builds the list of properties that describes a device and can be used while the device is still
 * closed. The constructor creates the list under the device's serial number, fills in the
 * identity, then adds the options that take effect on opening, and last sets up the log.
 * SetOpenState() later locks those options while the device is open and releases them afterwards.
 * The tree itself holds the values, so methods read them back from their entries instead of
 * keeping copies. User data features are separate: they are built from a memory image on request
 * and can be replaced or removed.
 */
#include "driver/device/DeviceBase.h"

#include "driver/device/FeatureFile.h"
#include "driver/device/UserData.h"

namespace kq {
namespace {

using namespace ComponentFlag;

constexpr Choice kDeviceClasses[] = {
    {"Generic", DeviceClass::Generic},
    {"Camera", DeviceClass::Camera},
    {"IntelligentCamera", DeviceClass::IntelligentCamera},
    {"FrameGrabber", DeviceClass::FrameGrabber},
};

// The property is created with CombinableBits, so a device can report several of these at once.
constexpr Choice kCapabilities[] = {
    {"None", DeviceCapability::None},
    {"Hotplugable", DeviceCapability::Hotplugable},
    {"SelectableVideoInputs", DeviceCapability::SelectableVideoInputs},
    {"NonVolatileUserData", DeviceCapability::NonVolatileUserData},
    {"CameraDescriptionSupport", DeviceCapability::CameraDescriptionSupport},
    {"EventSupport", DeviceCapability::EventSupport},
};

// Covers running steps, successes and failures alike, so one property can follow an update from
// start to end. The texts are what a client gets to read.
constexpr Choice kUpdateResults[] = {
    {"No update has been performed so far", HWUpdateResult::NoUpdatePerformed},
    {"Updating firmware...", HWUpdateResult::UpdatingFirmware},
    {"Error during firmware update.", HWUpdateResult::FirmwareUpdateError},
    {"Successfully performed firmware update", HWUpdateResult::FirmwareUpdateOK},
    {"Error during firmware verify.", HWUpdateResult::FirmwareVerifyError},
    {"Successfully performed firmware verify", HWUpdateResult::FirmwareVerifyOK},
    {"Device already in use. Unable to perform update.", HWUpdateResult::DeviceAlreadyInUse},
    {"Setting device ID...", HWUpdateResult::SettingID},
    {"Error setting device ID.", HWUpdateResult::SetIDError},
    {"Successfully set new device ID.", HWUpdateResult::SetIDOK},
    {"Error user data too long.", HWUpdateResult::UserDataTooLong},
    {"Write error in set user data.", HWUpdateResult::UserDataWriteError},
    {"Successfully set user data.", HWUpdateResult::UserDataWriteOK},
    {"Failed to read user data.", HWUpdateResult::UserDataReadError},
};

constexpr Choice kAutoLoadModes[] = {{"Auto", AutoLoad::Auto}, {"NoLoad", AutoLoad::NoLoad}};
// A derived device adds what else it offers to these two.
constexpr Choice kLayouts[] = {{"DeviceSpecific", InterfaceLayout::DeviceSpecific}};
constexpr Choice kStartStopBehaviours[] = {{"Default", StartStopBehaviour::Default}};

// Upper limit for "ResultQueueCount"; the lower one is 1, so there is no setting without a queue.
constexpr int kMaxResultQueueCount = 32;

}  // namespace

// The list has to exist before anything else, since both Create functions add to it through
// List(). The identity entries come before the log message, which reads one of them back.
DeviceBase::DeviceBase(ComponentRef hostDeviceList, const DeviceIdentity& identity)
    : m_hDeviceList(AddList(hostDeviceList, {.name = identity.serial,
                                             .doc = "This list contains device related properties, which can be "
                                                    "accessed without the need to open the device itself"})) {
    CreateIdentityEntries(identity);
    CreateOpeningEntries(identity);
    AddEnum(
        List(),
        {.name = "HWUpdateResult",
         .position = DeviceEntry::HWUpdateResult,
         .flags = ReadOnlyFixed | Invisible,
         .choices = kUpdateResults,
         .visibility = Visibility::Guru,
         .doc = "An enumerated integer property <b>(read-only)</b> defining user executed hardware update results"});

    // Without a logger name of its own, a device gets one from family and ID: family "Cam" with ID
    // 7 logs as "Cam7". The ID keeps devices of one family apart.
    m_pLogWriter = std::make_unique<LogMsgWriter>(
        identity.loggerName.empty() ? identity.family + std::to_string(identity.deviceId) : identity.loggerName);
    if (const std::string& file = Logger().getLogFileName(); !file.empty()) {  // without one, there is none to name
        // The firmware version is taken from its property as text, because that property was
        // created with the format that belongs to this device. The plain number in `identity`
        // would not show it that way.
        Logger().logInfo("%s: Device %s(Product: %s, FirmwareVersion: %s, DeviceID: %d) is using log file %s.\n",
                         "kq::DeviceBase::DeviceBase", identity.serial.c_str(), identity.product.c_str(),
                         Entry(DeviceEntry::FirmwareVersion).ReadAsString().c_str(), identity.deviceId, file.c_str());
    }
}

// Defaulted here and not in the class, because deleting what a std::unique_ptr holds needs the
// complete type, and this file includes UserData.h.
DeviceBase::~DeviceBase() = default;

// Adds what is known about the device before it is opened. The entries are ReadOnlyFixed, as they
// report facts and are no settings. The method can be const because it changes the property tree
// and no member.
void DeviceBase::CreateIdentityEntries(const DeviceIdentity& identity) const {
    const ComponentRef list = List();
    AddEnum(list, {.name = "DeviceClass",
                   .position = DeviceEntry::DeviceClass,
                   .flags = ReadOnlyFixed,
                   .choices = kDeviceClasses,
                   .value = identity.deviceClass,
                   .doc = "The device class this device belongs to."});
    AddString(list, {.name = "Family",
                     .position = DeviceEntry::Family,
                     .flags = ReadOnlyFixed,
                     .value = identity.family,
                     .doc = "The device family this device belongs to."});
    AddString(list, {.name = "Product",
                     .position = DeviceEntry::Product,
                     .flags = ReadOnlyFixed,
                     .value = identity.product,
                     .doc = "The product identifier of the device"});
    // No value is passed here, unlike for the neighbouring entries, because DeviceIdentity is not
    // consulted for capabilities.
    AddEnum(list, {.name = "Capabilities",
                   .position = DeviceEntry::Capabilities,
                   .flags = ReadOnlyFixed | CombinableBits,
                   .choices = kCapabilities,
                   .visibility = Visibility::Expert,
                   .doc = "An enumerated property providing information about various capabilities of the device"});
    AddString(list, {.name = "Serial",
                     .position = DeviceEntry::Serial,
                     .flags = ReadOnlyFixed,
                     .value = identity.serial,
                     .doc = "The serial number of the device."});
    AddEnum(list, {.name = "State",
                   .position = DeviceEntry::State,
                   .flags = ReadOnlyFixed,
                   .choices = kDeviceStates,
                   .value = identity.state,
                   .doc = "The current state of the device"});
    AddInt(list, {.name = "DeviceID",
                  .position = DeviceEntry::DeviceID,
                  .flags = ReadOnlyFixed,
                  .value = identity.deviceId,
                  .doc = "An identifier for the device. If a device allows the definition of a user defined ID this ID "
                         "should be unique across the system"});
    // A device that reports no version shows "Unknown", so clients do not meet an empty string.
    AddString(list, {.name = "DeviceVersion",
                     .position = DeviceEntry::DeviceVersion,
                     .flags = ReadOnlyFixed,
                     .value = identity.deviceVersion.empty() ? "Unknown" : identity.deviceVersion.c_str(),
                     .doc = "The version of the device(e.g. a HW-revision)"});
    // The number is stored as it is and the identity supplies the format for showing it, so
    // devices with different version schemes can share this code.
    AddInt(list, {.name = "FirmwareVersion",
                  .position = DeviceEntry::FirmwareVersion,
                  .flags = ReadOnlyFixed,
                  .format = identity.firmwareVersionFormat,
                  .value = identity.firmwareVersion,
                  .doc = "The version of the firmware in the device"});
    AddString(list, {.name = "DriverLib",
                     .position = DeviceEntry::DriverLib,
                     .flags = ReadOnlyFixed | Invisible,
                     .value = identity.driverLibrary,
                     .visibility = Visibility::Invisible,
                     .doc = "The name of the driver library used by this device"});
}

// Adds the options that a client sets before opening the device. Apart from the load order, which
// is read-only from the start, they are writable now and get locked by SetOpenState().
void DeviceBase::CreateOpeningEntries(const DeviceIdentity& identity) const {
    const ComponentRef list = List();
    // Runs from the most specific name to the most general, and the order matters because the
    // first setting found is used. A device with serial "S1", product "P" and family "F" tries S1,
    // P, F and then Default.
    const std::string loadOrder[] = {identity.serial, identity.product, identity.family, "Default"};
    AddEnum(list, {.name = "LoadSettings",
                   .position = DeviceEntry::LoadSettings,
                   .choices = kAutoLoadModes,
                   .visibility = Visibility::Guru,
                   .doc = "An enumerated integer property which can be used to define which previously stored setting "
                          "to load when the device is opened"});
    // The property is created as a list with as many places as `loadOrder` has names, four here,
    // and filled right after. Taking the count from the array keeps the two in step when a name is
    // added.
    AddString(list,
              {.name = "AutoLoadSettingOrder",
               .position = DeviceEntry::AutoLoadSettingOrder,
               .flags = ReadOnlyFixed | ValueList,
               .count = std::size(loadOrder),
               .visibility = Visibility::Expert,
               .doc = "Defines the order the driver framework will try to load settings when the device is initialised "
                      "and 'LoadSettings' is set to 'Auto'. Each stage will first try to load a setting with user "
                      "scope and then with global(system-wide) scope. The first setting found will be used."})
        .WriteStrings(loadOrder);
    // DeviceSpecific is both the only choice in kLayouts and the initial value; a further layout
    // needs an entry of its own among the choices.
    AddEnum(list, {.name = "InterfaceLayout",
                   .position = DeviceEntry::InterfaceLayout,
                   .choices = kLayouts,
                   .value = InterfaceLayout::DeviceSpecific,
                   .doc = "An enumerated integer property which can be used to define which interface layout shall be "
                          "used when the device is opened"});
    // Starts without a value. IsCustomFeatureFilePresent() looks in this directory.
    AddString(list, {.name = "CustomDataDirectory",
                     .position = DeviceEntry::CustomDataDirectory,
                     .visibility = Visibility::Guru,
                     .doc = "This property can be used to assign a custom directory for storing log file "
                            "configurations, log files, load GenICam and camera description files etc."});
    // The initial value comes from the device's identity and should lie between 1 and
    // kMaxRequestCount, the same range that clients are held to.
    AddInt(
        list,
        {.name = "DefaultRequestCount",
         .position = DeviceEntry::DefaultRequestCount,
         .min = 1,
         .max = kMaxRequestCount,
         .value = identity.defaultRequestCount,
         .visibility = Visibility::Guru,
         .doc =
             "An integer property that defines the number of request objects to be created when the device is opened"});
    // Starts with one queue, and up to kMaxResultQueueCount can be asked for.
    AddInt(
        list,
        {.name = "ResultQueueCount",
         .position = DeviceEntry::ResultQueueCount,
         .min = 1,
         .max = kMaxResultQueueCount,
         .value = 1,
         .visibility = Visibility::Guru,
         .doc =
             "An integer property that defines the number of result queues to be created when the device is opened"});
    // Created with the Invisible flag in addition to its Guru visibility, as is the start/stop
    // behaviour below; both remain writable.
    AddEnum(list, {.name = "AllowUnrecommendedFeatures",
                   .position = DeviceEntry::AllowUnrecommendedFeatures,
                   .flags = ReadWriteFixed | Invisible,
                   .choices = kNoYes,
                   .visibility = Visibility::Guru,
                   .doc = "An enumerated integer property which can be used to unlock certain features, that are "
                          "available but not recommended by the device manufacturer"});
    AddEnum(list, {.name = "AcquisitionStartStopBehaviour",
                   .position = DeviceEntry::AcquisitionStartStopBehaviour,
                   .flags = ReadWriteFixed | Invisible,
                   .choices = kStartStopBehaviours,
                   .value = StartStopBehaviour::Default,
                   .visibility = Visibility::Guru,
                   .doc = "Defines the start/stop behaviour of the acquisition engine. In 'Default' mode the "
                          "acquisition engine will be started and stopped automatically, when set to 'User' it is up "
                          "to the user to start and stop the acquisition engine. When this driver is running with a "
                          "3rd party GenICam GenTL producer only 'User' will be available"});
}

// Locks the opening options while the device is open and releases them when it closes, since they
// are meant to be evaluated on opening. The order of loading is missing from the list because it
// is read-only anyway. An option added to CreateOpeningEntries() has to be added here as well if
// it must not change while the device is open. The second parameter has no influence here.
void DeviceBase::SetOpenState(bool open, bool /*flagsOnly*/) {
    for (const DeviceEntry entry :
         {DeviceEntry::LoadSettings, DeviceEntry::InterfaceLayout, DeviceEntry::CustomDataDirectory,
          DeviceEntry::DefaultRequestCount, DeviceEntry::ResultQueueCount, DeviceEntry::AllowUnrecommendedFeatures,
          DeviceEntry::AcquisitionStartStopBehaviour}) {
        // Derived from `open` alone and not toggled, so a repeated call with the same state
        // changes nothing.
        Entry(entry).SetWritable(!open);
    }
}

// Reads the directory anew on each call, so a change made by the client counts from the next call
// on.
bool DeviceBase::IsCustomFeatureFilePresent() const {
    return IsFeatureFilePresent(Entry(DeviceEntry::CustomDataDirectory).ReadString());
}

// Replaces the user data features with those described by `image`. The span does not own its
// bytes, so the caller has to keep them alive at least for the duration of the call.
void DeviceBase::CreateUserDataFeatures(std::span<const uint8_t> image) {
    // The old features go first. Assigning the new object alone would build it while the old one
    // still existed, and both would then be attached to this device at the same time.
    RemoveUserDataFeatures();
    // Runs between removal and creation, so it finds no UserData object. If it throws, the device
    // is left without one.
    ProcessUserDataCustom(image);
    m_pUserData = std::make_unique<UserData>(*this, image);
}

void DeviceBase::RemoveUserDataFeatures() {
    // Resetting an empty pointer does nothing, so this may be called before any features were
    // created, and more than once.
    m_pUserData.reset();
}

}  // namespace kq
