// DeviceRedHERON: the entries of the device's list.

#include "devices/DeviceRedHERON.h"

#include <cinttypes>

#include "devices/RedHERON.h"
#include "devices/RedHERONEnumerator.h"
#include "foundation/Globals.h"
#include "foundation/Network.h"
#include "genicam/GenTLQueries.h"

namespace kq {
namespace {

using namespace ComponentFlag;
using Own = GigEDeviceEntry;

/// The first two are only ever granted.
constexpr Choice kAccessModes[] = {
    {"Unknown", DeviceAccess::Unknown}, {"None", DeviceAccess::None},           {"Read", DeviceAccess::Read},
    {"Control", DeviceAccess::Control}, {"Exclusive", DeviceAccess::Exclusive},
};
constexpr Choice kOnOff[] = {{"On", 1}, {"Off", 0}};
constexpr Choice kYesNo[] = {{"Yes", 1}, {"No", 0}};
// OnPropChanged() compares DescriptionToUse with this value to show or hide the file name entry,
// so no other choice of that entry may share the 0.
constexpr Choice kCustomFile[] = {{"CustomFile", 0}};

/// Where the change handler goes when the host has no list for it.
constexpr int kOwnHandlerPosition = static_cast<int>(Own::SetDeviceVersion) + 1;

// Adds text only. For this class's own entries the write protection comes from SetOpenState(), so
// an entry newly documented this way has to join the list there too.
std::string ReadOnlyWhenOpen(const char* doc) {
    return std::string(doc) + " Once the device has been opened this feature will become read-only.";
}

// A free function, because its result feeds the base class constructor, when no member of
// DeviceRedHERON exists yet. The firmware version changes from unsigned to signed: one with the
// top bit set becomes negative, but "%x" still shows the same hex digits.
DeviceIdentity IdentityOf(const DetectedDeviceInfo& info, int deviceIndex) {
    return {.product = info.model,
            .family = info.family,
            .serial = info.serial,
            .driverLibrary = GetRedHERONFamilyName(),
            .deviceVersion = info.deviceVersion,
            .firmwareVersion = static_cast<int32_t>(info.firmwareVersion),
            .firmwareVersionFormat = "%x",
            .deviceId = deviceIndex,
            .deviceClass = info.deviceClass,
            .loggerName = info.logWriterName,
            .defaultRequestCount = info.defaultRequestCount};
}

// Both limits are the last version without the ability, so a P type at 0x20000 is refused and one
// at 0x20001 accepted. The version counts for P types and RedHERON_S alone; of the remaining types
// GreyFINCH is refused and the others are accepted whatever their firmware.
bool CanNegotiatePacketSize(DeviceType type, int32_t firmwareVersion) {
    constexpr int32_t kLastPWithout = 0x20000;
    constexpr int32_t kLastSWithout = 0x10013;
    if (IsPType(type)) {
        return firmwareVersion > kLastPWithout;
    }
    return type == DeviceType::RedHERON_S ? firmwareVersion > kLastSWithout : type != DeviceType::GreyFINCH;
}

/// A number that reads as a text.
void ShowAs(ComponentRef property, const std::string& text, uint32_t value) {
    // Clearing first keeps texts of earlier passes from piling up: after a change of address or
    // firmware the dictionary holds just the pair for the current value.
    property.ClearDict().AddDictEntry(text, value).WriteInt(value);
}

}  // namespace

// The order of the steps matters. The entries must exist before UpdatePropsCustom() fills them,
// and the change handler comes last, so that m_hPropChangedCallback is still unset during that
// first fill and UpdateInterfaces() skips the query of the selected interface.
DeviceRedHERON::DeviceRedHERON(const RedHERONEnumerator& enumerator, ComponentRef hostDeviceList,
                               const DetectedDeviceInfo& info, int deviceIndex)
    : GigEDevice(hostDeviceList, IdentityOf(info, deviceIndex)),
      m_enumerator(enumerator),
      m_deviceType(info.type),
      m_configuration(ReadDriverConfiguration()) {
    CreateAddressEntries(info);
    CreateAccessEntries(info.supportsSwitchover);
    CreateDescriptionEntries();
    AdjustBaseEntries(info);
    UpdatePropsCustom(info);
    RegisterIdentityFunctions();
    AttachChangeHandler();
}

DeviceRedHERON::~DeviceRedHERON() {
    // Passing the current driver meets CloseDriver()'s condition that no other one is attached by
    // now. It comes first, while the device's methods, user data features and change handler are
    // still in place.
    CloseDriver(m_pDriver.get());
    List().RetireMethods();
    RemoveUserDataFeatures();
    // The handler may sit in the enumerator's callbacks list instead of this device's own, so it
    // is removed explicitly. Left there, it would still be bound to the destroyed object.
    if (m_hPropChangedCallback.IsValid()) {
        phRemoveEntry(m_hPropChangedCallback.Handle(), Caller::Owner);
    }
}

std::string DeviceRedHERON::GetFamilyName() const {
    return GetRedHERONFamilyName();
}

// Manufacturer and MAC address get their values here and are not touched by UpdatePropsCustom().
// The IP address and the interface entries start without one and are filled by that method, at
// construction and after later passes.
void DeviceRedHERON::CreateAddressEntries(const DetectedDeviceInfo& info) const {
    const ComponentRef list = List();
    const auto mac = static_cast<int64_t>(info.mac);
    AddString(list,
              {.name = "Manufacturer", .position = Own::Manufacturer, .flags = ReadOnlyFixed, .value = info.vendor});
    AddInt(list, {.name = "DeviceIPAddress", .position = Own::DeviceIPAddress, .flags = ReadOnlyFixed});
    // The same number is both the value and the key of its one dictionary text, so the entry reads
    // as a formatted MAC address. An address of 48 bits fits a signed 64-bit value without turning
    // negative.
    AddInt64(list,
             {.name = "DeviceMACAddress", .position = Own::DeviceMACAddress, .flags = ReadOnlyFixed, .value = mac})
        .AddDictEntry64(MACToString(info.mac), mac);
    AddInt64(list, {.name = "InterfaceID",
                    .position = Own::InterfaceID,
                    .doc = ReadOnlyWhenOpen("Can be use to select the primary interface to communicate with the device "
                                            "if there is more then once interface the device can reached through.")});
    AddInt(list, {.name = "InterfaceGUID",
                  .position = Own::InterfaceGUID,
                  .flags = ReadOnlyFixed,
                  .visibility = Visibility::Expert});
    AddString(list, {.name = "InterfaceDisplayName", .position = Own::InterfaceDisplayName, .flags = ReadOnlyFixed});
}

void DeviceRedHERON::CreateAccessEntries(bool supportsSwitchover) const {
    const ComponentRef list = List();
    // subspan(2) leaves Read, Control and Exclusive to choose from. The cut goes by position, so a
    // mode inserted before "Read" in kAccessModes would shift it.
    AddEnum(list, {.name = "DesiredAccess",
                   .position = Own::DesiredAccess,
                   .choices = std::span(kAccessModes).subspan(2),
                   .value = DeviceAccess::Control,
                   .doc = ReadOnlyWhenOpen("Desired access to the device when opening it.")});
    // Without the camera's support these two entries do not exist at all, which is why
    // SetOpenState() and OnPropChanged() test for them before use. They start invisible, and
    // OnPropChanged() shows them according to the desired access.
    if (supportsSwitchover) {
        AddEnum(list, {.name = "PrimaryApplicationSwitchoverEnable",
                       .position = Own::SwitchoverEnable,
                       .flags = ReadWriteFixed | Invisible,
                       .choices = kOnOff,
                       .value = false,
                       .visibility = Visibility::Guru,
                       .doc = ReadOnlyWhenOpen(
                           "When this feature is active, other applications can take control over this device.")});
        AddInt64(list, {.name = "PrimaryApplicationSwitchoverKey",
                        .position = Own::SwitchoverKey,
                        .flags = ReadWriteFixed | Invisible,
                        .min = 0,
                        .max = UINT16_MAX,
                        .value = 0,
                        .visibility = Visibility::Guru,
                        .doc = ReadOnlyWhenOpen(
                            "When another application has 'PrimaryApplicationSwitchoverEnable' set to 'On', this key "
                            "must match the value specified by the application currently having control access to the "
                            "device. If not trying to establish control access will fail.")});
    }
    AddEnum(list,
            {.name = "GrantedAccess", .position = Own::GrantedAccess, .flags = ReadOnlyFixed, .choices = kAccessModes});
    AddEnum(list, {.name = "AutoNegotiatePacketSize",
                   .position = Own::AutoNegotiatePacketSize,
                   .choices = kYesNo,
                   .visibility = Visibility::Expert,
                   .doc = ReadOnlyWhenOpen(
                       "If set to true, the driver will try to determine the max. possible packet size during init, "
                       "which if successful will result in optimal performance. If this feature is disabled even "
                       "before the device has been opened a firmware update is needed to use it.")});
    AddEnum(list, {.name = "RegisterErrorEvent",
                   .position = Own::RegisterErrorEvent,
                   .choices = kYesNo,
                   .visibility = Visibility::Guru,
                   .doc = ReadOnlyWhenOpen(
                       "If set to true, the driver will register an error event listening for async. errors reported "
                       "by the GenTL producer. This will require an additional thread.")});
}

void DeviceRedHERON::CreateDescriptionEntries() const {
    AddEnum(List(), {.name = "DescriptionToUse",
                     .position = Own::DescriptionToUse,
                     .choices = kCustomFile,
                     .visibility = Visibility::Expert,
                     .doc = ReadOnlyWhenOpen("The GenICam device description file to use when opening the device.")});
    // Starts hidden; OnPropChanged() shows it while DescriptionToUse is set to "CustomFile".
    AddString(List(), {.name = "CustomDescriptionFileName",
                       .position = Own::CustomDescriptionFileName,
                       .flags = ReadWriteFixed | Invisible,
                       .visibility = Visibility::Expert});
    // Created empty. SetOpenState() takes a missing first child as the sign that the sublists
    // still have to be built.
    AddList(List(), {.name = "DescriptionFileLocations", .position = Own::DescriptionFileLocations});
}

void DeviceRedHERON::AdjustBaseEntries(const DetectedDeviceInfo& info) const {
    if (m_deviceType == DeviceType::GreyFINCH_P) {
        Entry(DeviceEntry::Capabilities).WriteInt(DeviceCapability::SelectableVideoInputs);
    }
    // The name becomes a further text for the number the entry already holds, so the camera's
    // index stays the same. An empty name would add a blank choice and is skipped.
    if (const ComponentRef id = Entry(DeviceEntry::DeviceID); !info.userDefinedName.empty()) {
        id.AddDictEntry(info.userDefinedName, id.ReadInt());
    }

    const ComponentRef startStop = Entry(DeviceEntry::AcquisitionStartStopBehaviour);
    // In these cases the base class's choices are dropped and "User" remains the sole one;
    // otherwise "User" is added to them.
    if (!Producer().HasExtensions() || m_deviceType == DeviceType::GreyFINCH) {
        startStop.ClearDict();
    }
    startStop.AddDictEntry("User", StartStopBehaviour::User);

    const ComponentRef layout = Entry(DeviceEntry::InterfaceLayout).ClearDict();
    layout.AddDictEntry("Generic", InterfaceLayout::Generic).AddDictEntry("GenICam", InterfaceLayout::GenICam);
    layout.SetDocString(ReadOnlyWhenOpen("The interface layout to use when the device has been opened."));
    // These two types get no "DeviceSpecific" layout, and the early return also leaves the
    // firmware entry's documentation as the base class made it.
    if (m_deviceType == DeviceType::Generic || m_deviceType == DeviceType::GreyFINCH) {
        layout.WriteInt(InterfaceLayout::Generic);
        return;
    }
    layout.AddDictEntry("DeviceSpecific", InterfaceLayout::DeviceSpecific).WriteInt(InterfaceLayout::DeviceSpecific);
    // For X types the number splits into 8, 8, 12 and 4 bits: 0x01020334 gives 0x01, 0x02, 0x033 =
    // 51 and 0x4, hence 1.2.51.4. For the others it is four plain bytes.
    Entry(DeviceEntry::FirmwareVersion)
        .SetDocString(IsXType(m_deviceType)
                          ? "The integer representation of the firmware version uses one byte per major and minor "
                            "number, 12 bit for the sub-minor number and 4 bits for the release number, thus "
                            "0x01020334 will be firmware version 1.2.51.4"
                          : "The integer representation of the firmware version uses one byte per version number, "
                            "thus 0x01020304 will be firmware version 1.2.3.4");
}

void DeviceRedHERON::AttachChangeHandler() {
    // The object's address, padded to 16 hex digits, makes the name unique among living devices,
    // whose handlers may share the enumerator's callbacks list.
    const std::string name =
        FormatString("DeviceRedHERON0x%016" PRIXPTR "_PropChangedStub@ii", reinterpret_cast<uintptr_t>(this));
    const ComponentRef callbacks = m_enumerator.CallbacksList();
    // Without a shared list the handler goes into the device's own, at the position right after
    // SetDeviceVersion and invisible, so that it does not show up among the features.
    m_hPropChangedCallback = callbacks ? AddMethod<&DeviceRedHERON::OnPropChanged>(callbacks, *this, {name})
                                       : AddMethod<&DeviceRedHERON::OnPropChanged>(
                                             List(), *this, {name, kOwnHandlerPosition, Readable | Invisible});
    // These are the entries whose values OnPropChanged() turns into the visibility or content of
    // others. A new dependency there needs its source entry added here.
    for (const IntOrEnum entry : std::initializer_list<IntOrEnum>{Own::DesiredAccess, Own::DescriptionToUse,
                                                                  Own::InterfaceID, DeviceEntry::InterfaceLayout}) {
        Entry(entry).AttachCallback(m_hPropChangedCallback);
    }
}

// Runs at construction and again for later sightings, also while a driver is attached. Then the
// texts, numbers and interfaces are still refreshed, but packet size negotiation stays locked.
void DeviceRedHERON::UpdatePropsCustom(const DetectedDeviceInfo& info) {
    Entry(DeviceEntry::Product).WriteString(info.model);
    ShowAs(Entry(DeviceEntry::FirmwareVersion), info.firmwareVersionText, info.firmwareVersion);
    ShowAs(Entry(Own::DeviceIPAddress), info.ipAddress, ParseIPv4(info.ipAddress));
    UpdateInterfaces(info);
    // The &= can clear the flag but not set it, so a refusal once recorded outlasts later passes
    // of this object.
    m_autoNegotiatePacketSizeSupported &=
        CanNegotiatePacketSize(m_deviceType, static_cast<int32_t>(info.firmwareVersion));
    Entry(Own::AutoNegotiatePacketSize)
        .WriteInt(m_autoNegotiatePacketSizeSupported)
        .SetWritable(m_autoNegotiatePacketSizeSupported && !m_pDriver);
    if (!m_pDriver) {  // an open camera's were read as it opened, and it is not to wait for a pass's reads
        UpdateXMLDescriptionSublists();
        ReadUserData();
    }
}

void DeviceRedHERON::UpdateInterfaces(const DetectedDeviceInfo& info) {
    const CLockScope lock(m_lock);
    const ComponentRef ids = Entry(Own::InterfaceID);
    const ComponentRef adapters = Entry(Own::InterfaceGUID);
    m_deviceID = info.deviceID;  // a producer may derive it from the camera's address
    // An unchanged set leaves the dictionaries, and with them the client's selection, untouched.
    if (info.interfaces == m_interfaces) {
        return;
    }
    // The selection is looked up before ClearDict() removes its text, and in info.interfaces, so
    // the iterator stays valid when m_interfaces is overwritten.
    const auto chosen = info.interfaces.find(ids.ReadAsString());
    m_interfaces = info.interfaces;
    ids.ClearDict();
    adapters.ClearDict();
    int position = 0;
    // Both dictionaries follow the map's order by id. InterfaceID uses the number parsed from the
    // id as its value, InterfaceGUID a running position from 0.
    for (const auto& [id, adapter] : m_interfaces) {
        ids.AddDictEntry64(id, static_cast<int64_t>(MACFromString(id)));
        adapters.AddDictEntry(adapter, position++);
    }
    // The client's choice survives if the interface still reaches the camera; otherwise the first
    // id takes over. With B chosen, a change from {A, B} to {B, C} keeps B, while {A, C} selects
    // A. With no interface left nothing is written.
    if (!m_interfaces.empty()) {
        ids.WriteString((chosen != info.interfaces.end() ? chosen : info.interfaces.begin())->first);
    }
    if (m_hPropChangedCallback) {
        ShowSelectedInterface();
    }
}

// The base class goes first, so the settings made here have the last word. Opening locks what
// configures the opening; closing releases it again.
void DeviceRedHERON::SetOpenState(bool open, bool flagsOnly) {
    DeviceBase::SetOpenState(open, flagsOnly);
    for (const Own position :
         {Own::InterfaceID, Own::CustomDescriptionFileName, Own::DescriptionToUse, Own::DesiredAccess,
          Own::RegisterErrorEvent, Own::SwitchoverEnable, Own::SwitchoverKey}) {
        if (const ComponentRef entry = Entry(position)) {
            entry.SetWritable(!open);
        }
    }
    // Handled apart from the loop, since closing must not make it writable on a camera that cannot
    // negotiate; there it is hidden as well.
    Entry(Own::AutoNegotiatePacketSize)
        .SetWritable(!open && m_autoNegotiatePacketSizeSupported)
        .SetVisible(m_autoNegotiatePacketSizeSupported);
    if (!Entry(Own::DescriptionFileLocations).FirstChild()) {
        CreateXMLDescriptionSublists();
    }
}

// Follows the text of InterfaceID through m_interfaces to the adapter's name. A selection that is
// not in the map leaves both entries as they were. UpdateInterfaces() calls this with m_lock held,
// so the lock must allow its owner to enter again.
void DeviceRedHERON::ShowSelectedInterface() const {
    const CLockScope lock(m_lock);
    if (const auto selected = m_interfaces.find(Entry(Own::InterfaceID).ReadAsString());
        selected != m_interfaces.end()) {
        Entry(Own::InterfaceDisplayName)
            .WriteString(GetInterfaceStringInfo(Logger(), GetInterfaceHandle(), GenTL::INTERFACE_INFO_DISPLAYNAME));
        Entry(Own::InterfaceGUID).WriteString(selected->second);
    }
}

// Is not told which entry changed, so it derives everything anew from the current values. That
// makes it correct for each of the entries it is attached to and harmless to repeat.
int DeviceRedHERON::OnPropChanged() const {
    Entry(Own::CustomDescriptionFileName).SetVisible(Entry(Own::DescriptionToUse).ReadInt() == kCustomFile[0].value);
    ShowSelectedInterface();
    Entry(DeviceEntry::AcquisitionStartStopBehaviour)
        .SetVisible(Entry(DeviceEntry::InterfaceLayout).ReadEnum<InterfaceLayout>() != InterfaceLayout::DeviceSpecific);
    // Read hides both entries, Control shows both, and Exclusive shows just the key, which is also
    // of use for taking over from another application.
    if (const ComponentRef enable = Entry(Own::SwitchoverEnable)) {
        enable.SetVisible(DesiredAccess() == DeviceAccess::Control);
        Entry(Own::SwitchoverKey).SetVisible(DesiredAccess() != DeviceAccess::Read);
    }
    return errNone;
}

}  // namespace kq
