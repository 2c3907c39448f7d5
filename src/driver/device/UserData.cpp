#include "driver/device/UserData.h"

#include "driver/device/DeviceBase.h"

namespace kq {
namespace {

using namespace ComponentFlag;
namespace Access = UserDataAccess;

enum class Feature { Entries, ReconnectBehaviour, Create, Delete, Write, Update, MemoryAvailable, MemoryConsumed };
enum class Field { Name, Data, Access, Password, Validated };

constexpr Choice kReconnectBehaviours[] = {{"KeepCachedData", 0}, {"UpdateFromDeviceData", 1}};
/// Clients choose among the last two; the others can only come from the device.
constexpr Choice kAccessModes[] = {
    {"Read with password", Access::Read | Access::Password},
    {"Write with password", Access::Write | Access::Password},
    {"Read", Access::Read},
    {"Write", Access::Write},
    {"Read/Write with password", Access::ReadWrite | Access::Password},
    {"Read/Write", Access::ReadWrite},
};
constexpr size_t kClientAccessModes = 2;

constexpr const char* kForbiddenFirstCharacters = "!";
/// Two bytes short of the header's size; clients know this figure for an empty table.
constexpr size_t kConsumedWhenEmpty = 10;

/// With the password that the client typed.
UserDataRecord ReadEntry(ComponentRef entry) {
    return {.name = entry.ChildAt(Field::Name).ReadString(),
            .data = entry.ChildAt(Field::Data).ReadString(),
            .password = entry.ChildAt(Field::Password).ReadString(),
            .access = entry.ChildAt(Field::Access).ReadInt()};
}

}  // namespace

UserData::UserData(DeviceBase& device, std::span<const uint8_t> image)
    : m_device(device),
      m_nameValidator(CallbackObject::Validator<&UserData::ValidateUserData>(*this)),
      m_list(AddList(device.List(), {.name = "UserData",
                                     .position = DeviceEntry::UserData,
                                     .doc = "This list contains non-volatile user data access features"})) {
    const CLockScope lock(m_lock);
    CreateFeatures();
    const UserDataContent content = InterpretUserData(image);
    LogDamage(content);
    for (const UserDataRecord& record : content.records) {
        AddUserDataEntry(record, true);
    }
    UpdateUserData();
    m_entries.AttachCallback(m_list.ChildAt(Feature::Update));
}

UserData::~UserData() {
    m_list.RetireMethods();
}

LogMsgWriter& UserData::Logger() const {
    return m_device.Logger();
}

void UserData::CreateFeatures() {
    m_entries = AddList(m_list, {.name = "Entries",
                                 .position = Feature::Entries,
                                 .doc = "This list will contain individual records of non-volatile user data"});
    const bool hotplugable = (m_device.Entry(DeviceEntry::Capabilities).ReadInt() & DeviceCapability::Hotplugable) != 0;
    AddEnum(m_list, {.name = "ReconnectBehaviour",
                     .position = Feature::ReconnectBehaviour,
                     .flags = hotplugable ? ReadWriteFixed : ReadWriteFixed | Invisible,
                     .choices = kReconnectBehaviours,
                     .doc = "Controls the recoonect behaviour for Plug'n'Play devices. When a device is unplugged and "
                            "the reconnected either the user data will be queried from the device again or the current "
                            "state will be preseved(but then it might be neccessary to write it back to the hardware "
                            "in order to make it permanent"});
    AddMethod<&UserData::CreateUserDataEntry>(
        m_list, *this,
        {.name = "CreateUserDataEntry@i", .position = Feature::Create, .doc = "Will create a new user data entry"});
    AddMethod<&UserData::DeleteUserDataEntry>(
        m_list, *this,
        {.name = "DeleteUserDataEntry@ii",
         .position = Feature::Delete,
         .doc = "Pass the index of the entry you want to delete to this function. Entries which are protected by a "
                "password can only be deleted if the correct password is currently been set in the 'Password' "
                "property"});
    AddMethod<&UserData::WriteUserDataToHardware>(m_list, *this,
                                                  {.name = "WriteUserDataToHardware@i",
                                                   .position = Feature::Write,
                                                   .doc = "All changes applied to the user data entries will not "
                                                          "become permanent until this function has been called"});
    AddMethod<&UserData::UpdateUserData>(m_list, *this,
                                         {.name = "UpdateUserData@i",
                                          .position = Feature::Update,
                                          .flags = Readable | Invisible,
                                          .doc = "Internal callback handler"});
    AddInt(m_list, {.name = "MemoryAvailable_bytes",
                    .position = Feature::MemoryAvailable,
                    .flags = ReadOnlyFixed,
                    .value = m_device.GetUserDataMemorySize(),
                    .doc = "An integer property containing the number of bytes of user accessible, non-volatile memory "
                           "this device has available"});
    AddInt(m_list, {.name = "MemoryConsumed_bytes",
                    .position = Feature::MemoryConsumed,
                    .flags = ReadOnlyFixed,
                    .doc = "An integer property containing the number of bytes of user accessible, non-volatile memory "
                           "currently consumed by user data"});
}

void UserData::LogDamage(const UserDataContent& content) const {
    constexpr const char* kFunction = "kq::DeviceBase::InterpretUserData";
    const auto stored = static_cast<int32_t>(content.storedChecksum);
    switch (content.damage) {
    case UserDataContent::Damage::None:
        break;
    case UserDataContent::Damage::Version1Checksum:
        Logger().logError("%s: ERROR!!! Userdata wrong Checksumm=%d\n", kFunction, stored);
        break;
    case UserDataContent::Damage::Version2Checksum:
        Logger().logError("%s: Userdata(Ver. 2): ERROR!!! Checksum result: %d(should be:%d), errorcode: %d\n",
                          kFunction, stored, static_cast<int32_t>(content.computedChecksum), 0);
        break;
    case UserDataContent::Damage::Overrun:
        Logger().logError("%s: ERROR!!! A length field reaches beyond the user data.\n", kFunction);
        break;
    }
}

ComponentRef UserData::AddUserDataEntry(const UserDataRecord& record, bool validated) {
    const ComponentSettingScope holdHandlers(m_entries);
    const int position = m_entries.Query(Attribute::FirstFreePosition).i32;
    OwnedList entry(AddList(m_entries, {.name = "Entry" + std::to_string(position), .position = position}));
    const uint32_t flags = (record.access & Access::Write) != 0 ? ReadWriteFixed : ReadOnlyFixed;
    AddString(entry, {.name = "Name", .position = Field::Name, .flags = flags, .value = record.name})
        .AttachCallbackObject(m_nameValidator.Id());
    AddString(entry, {.name = "Data", .position = Field::Data, .flags = flags | Binary})
        .WriteBinaryString(record.data.data(), record.data.size());
    // The value comes first: a device may hold one that has no name.
    AddChoices(AddInt(entry, {.name = "Access",
                              .position = Field::Access,
                              .flags = validated ? ReadOnlyFixed : flags,
                              .value = record.access}),
               std::span(kAccessModes).last(validated ? std::size(kAccessModes) : kClientAccessModes));
    AddString(entry, {.name = "Password", .position = Field::Password, .flags = ReadWriteFixed | Invisible});
    AddEnum(entry, {.name = "ValidatedEntry",
                    .position = Field::Validated,
                    .flags = ReadOnlyFixed | Invisible,
                    .choices = kNoYes,
                    .value = validated});
    m_passwords[entry] = record.password;
    return entry.Release();
}

int UserData::CreateUserDataEntry(const MethodCall& call) try {
    const CLockScope lock(m_lock);
    const ComponentRef entry = AddUserDataEntry({.access = Access::ReadWrite | Access::Password}, false);
    if (!call.parameters.empty()) {
        call.parameters.front().value.handle = entry.Handle();
    }
    return errNone;
} catch (const Ekq&) {
    LogCurrentException(Logger(), "kq::DeviceBase::CreateUserDataEntry");
    return errOperationFailed;
}

int UserData::DeleteUserDataEntry(const MethodCall& call) {
    constexpr const char* kFunction = "kq::DeviceBase::DeleteUserDataEntry";
    if (call.parameters.empty()) {
        return errParameterCountMismatch;
    }
    if (call.parameters.front().kind != ValueType::Int) {
        return errInputParameterInvalid;
    }
    const int index = call.parameters.front().value.i32;
    try {
        const CLockScope lock(m_lock);
        const ComponentRef entry = m_entries.ChildAt(index);
        if (!entry) {
            Logger().logError("%s: ERROR!!! Invalid user data entry index(%d).\n", kFunction, index);
            return errInputParameterInvalid;
        }
        if (const UserDataRecord typed = ReadEntry(entry); typed.IsProtected()) {
            if (!m_passwords.contains(entry)) {
                Logger().logError("%s: ERROR!!! User data table corrupted.\n", kFunction);
                return errOperationFailed;
            }
            if (typed.password != m_passwords[entry]) {
                return errNoWriteAccess;
            }
        }
        entry.DeleteList();
        UpdateMemoryConsumed();
        if (m_passwords.erase(entry) == 0) {
            Logger().logError("%s: ERROR!!! User data table corrupted during delete.\n", kFunction);
            return errOperationFailed;
        }
        return errNone;
    } catch (const Ekq&) {
        LogCurrentException(Logger(), kFunction);
        return errOperationFailed;
    }
}

int UserData::UpdateUserData() {
    constexpr const char* kFunction = "kq::DeviceBase::UpdateUserData";
    try {
        const CLockScope lock(m_lock);
        int result = errNone;
        for (const ComponentRef entry : m_entries.Children()) {
            const UserDataRecord typed = ReadEntry(entry);
            const bool validated = entry.ChildAt(Field::Validated).ReadBool();
            const auto stored = m_passwords.find(entry);
            if (stored == m_passwords.end()) {
                Logger().logError("%s: ERROR!!! User data table corrupted.\n", kFunction);
                result = errOperationFailed;
            } else if (!validated && typed.IsProtected()) {
                stored->second = typed.password;
            }
            const bool unlocked = !validated || (stored != m_passwords.end() && stored->second == typed.password);
            const bool writable = unlocked && (typed.access & Access::Write) != 0;
            entry.ChildAt(Field::Password).SetVisible(typed.IsProtected());
            entry.ChildAt(Field::Name).SetWritable(writable);
            entry.ChildAt(Field::Data).SetWritable(writable);
            entry.ChildAt(Field::Access).SetWritable(!validated);
        }
        UpdateMemoryConsumed();
        return result;
    } catch (const Ekq&) {
        LogCurrentException(Logger(), kFunction);
        return errInternalError;
    }
}

void UserData::UpdateMemoryConsumed() const {
    size_t consumed = kConsumedWhenEmpty;
    for (const ComponentRef entry : m_entries.Children()) {
        const UserDataRecord typed = ReadEntry(entry);
        const size_t overhead = UserDataRecord{.access = typed.access}.StoredSize();
        consumed +=
            overhead + typed.name.size() + typed.data.size() + (typed.IsProtected() ? typed.password.size() : 0);
    }
    m_list.ChildAt(Feature::MemoryConsumed).WriteInt(consumed);
}

int UserData::ValidateUserData(ComponentRef property, std::span<const ParameterCell> values) const {
    for (int index = 0; index < std::ssize(values); ++index) {
        const ParameterCell& cell = values[index];
        std::string reason;
        if (cell.kind != ValueType::String) {
            reason = FormatString("Only string input is allowed. Value %d contains data of type %d", index,
                                  static_cast<int>(cell.kind));
        } else if (cell.value.text == nullptr) {
            reason = FormatString("Unassigned pointer detected for value %d.", index);
        } else if (std::string_view(cell.value.text).find_first_of(kForbiddenFirstCharacters) == 0) {
            reason = FormatString(
                "The value passed to this property is not allowed to start with any of these characters: %s.",
                kForbiddenFirstCharacters);
        } else {
            continue;
        }
        Logger().logError("%s: ERROR!!! Validation failed for %s(Property %s). %s\n",
                          "kq::DeviceBase::ValidateUserData", property.GetParent().GetName().c_str(),
                          property.GetName().c_str(), reason.c_str());
        return errValidationFailed;
    }
    return errNone;
}

bool UserData::FitsIntoMemory(std::span<const ComponentRef> entries, std::span<const UserDataRecord> records) const {
    int available = m_device.GetUserDataMemorySize() - static_cast<int>(kUserDataHeaderSize);
    for (size_t index = 0; index < records.size(); ++index) {
        if (const auto overlong = records[index].OverlongField()) {
            Logger().logError(
                "%s: Entry %d(%s) does not fit in the memory. Its %s has %zu bytes, at most %zu can be stored.\n",
                "kq::DeviceBase::WriteUserDataToHardware", entries[index].Position(),
                records[index].name.substr(0, overlong->most).c_str(), overlong->field, overlong->size, overlong->most);
            return false;
        }
        const auto needed = static_cast<int>(records[index].StoredSize());
        if (needed > available) {
            Logger().logError(
                "%s: Entry %d(%s) does not fit in the memory. Bytes needed: %d, available: %d. Skipping remaining "
                "data.\n",
                "kq::DeviceBase::WriteUserDataToHardware", entries[index].Position(), records[index].name.c_str(),
                needed, available);
            return false;
        }
        available -= needed;
    }
    return available >= 0;
}

/// A device that is not there answers 0: clients look at "HWUpdateResult" for it. A table that does not fit is
/// refused with an error as well, since a client that only looks at the answer would take its data for stored.
int UserData::WriteUserDataToHardware() {
    constexpr const char* kFunction = "kq::DeviceBase::WriteUserDataToHardware";
    const auto fail = [this](HWUpdateResult reason, int result) {
        m_device.Entry(DeviceEntry::HWUpdateResult).WriteInt(reason);
        return result;
    };
    try {
        const CLockScope lock(m_lock);
        const int memorySize = m_device.GetUserDataMemorySize();
        if (memorySize == 0) {
            return errFeatureNotAvailable;
        }
        const std::vector<ComponentRef> entries = m_entries.Children();
        std::vector<UserDataRecord> records;
        for (const ComponentRef entry : entries) {
            UserDataRecord& record = records.emplace_back(ReadEntry(entry));
            if (record.IsProtected() && !m_passwords.contains(entry)) {
                Logger().logError("%s: Internal error! Data table corrupt!\n", kFunction);
                return fail(HWUpdateResult::UserDataWriteError, errOperationFailed);
            }
            record.password = record.IsProtected() ? m_passwords[entry] : std::string();
        }
        if (!FitsIntoMemory(entries, records)) {
            return fail(HWUpdateResult::UserDataTooLong, errValTooLarge);
        }
        if (m_device.Entry(DeviceEntry::State).ReadEnum<DeviceState>() != DeviceState::Present) {
            return fail(HWUpdateResult::UserDataWriteError, errNone);
        }
        if (const int result = m_device.WriteToHardware(BuildUserDataImage(records, memorySize).value());
            result != errNone) {
            return fail(HWUpdateResult::UserDataWriteError, result);
        }
        const ComponentSettingScope holdHandlers(m_entries);
        for (const ComponentRef entry : entries) {
            entry.ChildAt(Field::Validated).WriteInt(true);
        }
        return errNone;
    } catch (const Ekq&) {
        LogCurrentException(Logger(), kFunction);
        return errInternalError;
    }
}

}  // namespace kq
