#pragma once

#include <map>

#include "driver/device/UserDataImage.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Handlers.h"
#include "foundation/Sync.h"

namespace kq {

class DeviceBase;

/// The "UserData" list of a device: the records of its non-volatile memory, for clients to edit and write back.
///
/// The handlers run on the clients' threads under m_lock, and write to the device with it held. The destructor waits
/// for them, so destroy the object with no lock of the device held.
class UserData {
public:
    /// `image` is the whole memory, as just read.
    UserData(DeviceBase& device, std::span<const uint8_t> image);
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;
    ~UserData();

    LogMsgWriter& Logger() const;

private:
    void CreateFeatures();
    void LogDamage(const UserDataContent& content) const;
    /// An entry is validated once it is in the device; its access is fixed then, and its password asked for.
    ComponentRef AddUserDataEntry(const UserDataRecord& record, bool validated);
    void UpdateMemoryConsumed() const;
    bool FitsIntoMemory(std::span<const ComponentRef> entries, std::span<const UserDataRecord> records) const;

    int CreateUserDataEntry(const MethodCall& call);
    int DeleteUserDataEntry(const MethodCall& call);
    int WriteUserDataToHardware();
    int UpdateUserData();
    int ValidateUserData(ComponentRef property, std::span<const ParameterCell> values) const;

    DeviceBase& m_device;
    CCriticalSection m_lock;                          // guards m_passwords and the set of entries
    std::map<ComponentRef, std::string> m_passwords;  // by entry; "Password" only holds what a client typed
    CallbackObject m_nameValidator;
    OwnedList m_list;
    ComponentRef m_entries;
};

}  // namespace kq
