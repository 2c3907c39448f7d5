// CDriver: saving and loading settings, system settings and documentation files.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "chain/DeviceFuncObj.h"
#include "driver/Driver.h"
#include "driver/device/DeviceBase.h"
#include "foundation/PropertyErrors.h"

namespace kq {
namespace {

// Keeps the system settings of a device family from overwriting its ordinary settings, which are
// stored under the bare family name.
constexpr const char* kSystemSuffix = "_SYS";

StoredSetting UserKey(std::string name) {
    return {std::move(name), StorageFlag::Registry, StorageScope::User};
}

/// 0, or the library's reason why not.
int CheckStored(const StoredSetting& where) {
    return phStoredExists(where.name.c_str(), where.flags, where.scope, Caller::Owner);
}

/// Keeps the saves of one stored setting, from any camera of the process, apart from each other and from its loads: a
/// save writes the values and then adds the hierarchy to them, and a load reads both. Loads share it, and the saves and
/// loads of other settings are not held up.
class StoredSettingScope : Scope {
public:
    enum class Use { Read, Write };

    // Blocks until the lock is granted: a writer waits for all other holders, a reader only for a
    // writer. The lock is not recursive, so a thread must not open a second scope for a stored
    // setting while it still holds one.
    StoredSettingScope(const StoredSetting& where, Use use) : m_pLock(LockFor(where)) {
        if (use == Use::Write) {
            m_writing.emplace(*m_pLock);
        } else {
            m_reading.emplace(*m_pLock);
        }
    }

private:
    // Scopes with the same key get the same mutex. The map holds only weak references, so a mutex
    // lives as long as some scope uses it, and each call sweeps out the entries of those that are
    // gone.
    static std::shared_ptr<std::shared_mutex> LockFor(const StoredSetting& where) {
        static std::mutex registryLock;  // innermost; never held while a setting's lock is waited for
        static std::map<std::string, std::weak_ptr<std::shared_mutex>> locks;
        // Of the flags only Registry counts, so that calls which differ in another flag still meet
        // at the same lock. For the scope it matters only whether it is the machine's.
        const std::string key = std::to_string(where.flags & StorageFlag::Registry) + '/' +
                                std::to_string(where.scope != StorageScope::Machine) + '/' + where.name;
        const std::lock_guard lock(registryLock);
        std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
        // The lookup creates an empty entry for a new key, whose lock() gives null, and the mutex
        // is then made and entered while registryLock is still held. Two threads therefore cannot
        // make different mutexes for one key.
        std::shared_ptr<std::shared_mutex> pLock = locks[key].lock();
        if (!pLock) {
            pLock = std::make_shared<std::shared_mutex>();
            locks[key] = pLock;
        }
        return pLock;
    }

    const std::shared_ptr<std::shared_mutex> m_pLock;  // before the locks, which it outlives
    std::optional<std::unique_lock<std::shared_mutex>> m_writing;
    std::optional<std::shared_lock<std::shared_mutex>> m_reading;
};

/// Refuses a hierarchy that a load could not make whole. A setting without a name would take that of its base.
void RequireLoadable(const SettingHierarchy& hierarchy, const StoredSetting& where, const LogMsgWriter& logger) {
    if (hierarchy.size() > kMaxSettings) {
        logger.logError("%s: ERROR!!! %s names %zu settings, more than the %zu that can be loaded.\n",
                        "kq::CDriver::LoadSettings", where.name.c_str(), hierarchy.size(), kMaxSettings);
        throw EInvalidFileContent(where.name);
    }
    if (hierarchy.contains({})) {
        throw EInvalidFileContent(where.name);
    }
}

/// Has the library check the whole document, by loading it into a list that takes nothing from it.
void RequireUndamaged(const StoredSetting& where, ComponentRef scratchParent) {
    // The scratch list goes away with this function, whether it throws or not. Of the library's
    // answers only errInvalidFileContent counts here; other failures are left for the real load to
    // report.
    const OwnedList empty(AddList(scratchParent, {.name = "LoadCheck"}));
    if (phLoadList(empty.GetListId(), where.name.c_str(), where.flags, where.scope, Caller::Owner) ==
        errInvalidFileContent) {
        throw EInvalidFileContent(where.name);
    }
}

const char* FirstText(const MethodCall& call) {
    return call.parameters.empty() ? nullptr : call.parameters[0].value.text;
}

/// Runs `operation` for the parameters (name, flags, scope) of a method.
template <typename Operation>
int WithStorageParameters(const MethodCall& call, const LogMsgWriter& logger, const char* function, const char* got,
                          const Operation& operation) {
    constexpr size_t kNeeded = 3;
    const std::span cells = call.parameters;
    if (FirstText(call) == nullptr) {
        logger.logError("%s: ERROR!!! No parameters specified...\n", function);
        return errInputParameterInvalid;
    }
    if (cells.size() != kNeeded) {
        logger.logError("%s: ERROR!!! Invalid parameter count(%s %zu, need: %zu)\n", function, got, cells.size(),
                        kNeeded);
        return errParameterCountMismatch;
    }
    return operation(StoredSetting{cells[0].value.text, static_cast<uint32_t>(cells[1].value.i32), cells[2].value.i32});
}

}  // namespace

int CDriver::OnSaveSettings(const MethodCall& call) {
    return WithStorageParameters(call, Logger(), "kq::DriverSaveSettings", "got",
                                 [this](const StoredSetting& where) { return SaveSettings(where); });
}

int CDriver::OnLoadSettings(const MethodCall& call) {
    return WithStorageParameters(call, Logger(), "kq::DriverLoadSettings",
                                 "got:", [this](const StoredSetting& where) { return LoadSettings(where, true); });
}

// The handler belongs to the whole function body, so a failure at any step is logged and returned
// as its code, after the locks have been released.
int CDriver::SaveSettings(const StoredSetting& where) try {
    if (where.name.empty()) {
        throw EInvalidInputParameter();
    }
    // The driver's own lock is taken before that of the stored setting, here as in
    // LoadSettingsFrom and SaveSettingsToDefault. Reversing the order in one place could leave two
    // threads waiting for each other.
    const CLockScope oneAtATime(m_settingsLock);
    const StoredSettingScope oneWriterOfTheFile(where, StoredSettingScope::Use::Write);
    SettingHierarchy hierarchy;
    // Records for each setting the name of the one it is based on, such as "Night" with "Base",
    // from which a later load rebuilds the derivation.
    for (const ComponentRef setting : m_lists.settings.Children()) {
        hierarchy.emplace(setting.GetName(), setting.ChildAt(SettingEntry::BasedOn).ReadString());
    }
    SettingHierarchyProcessor(Logger(), where).store(hierarchy, [&](const std::string& name) {
        // A non-zero code becomes an exception, so that it leaves store() at once and reaches the
        // handler below.
        if (const int result = m_pDeviceElement->SaveSettings(m_lists.driverData, {name, where.flags, where.scope})) {
            throw Ekq("The device did not store its settings", result);
        }
    });
    return errNone;
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR!!! Failed to save settings to %s(%d/%d). Message: %s(%d)\n",
                      "kq::CDriver::SaveSettings", where.name.c_str(), static_cast<int>(where.flags), where.scope,
                      exception.what(), exception.Code());
    return exception.Code();
}

int CDriver::LoadSettings(const StoredSetting& where, bool reloadDeviceData) {
    return LoadSettingsFrom(where, reloadDeviceData).code;
}

// Tries the complete driver data first, and falls back to the bare list of settings only when that
// attempt ends with errCantAccessData. Another error is final. The outcome also says whether the
// device refused a value, which AutoLoadSettingsStage still accepts as a load.
CDriver::LoadOutcome CDriver::LoadSettingsFrom(const StoredSetting& where, bool reloadDeviceData) {
    if (const int absent = CheckStored(where)) {  // asks no lock: a missing setting waits for nobody
        return {.code = absent};
    }
    const CLockScope oneAtATime(m_settingsLock);
    const StoredSettingScope noWriterOfTheFile(where, StoredSettingScope::Use::Read);
    bool refused = false;
    // Shared by both attempts. It notes a refusal in `refused` before passing the exception on,
    // since the handlers below see only the base class.
    const auto loadValues = [&](ComponentRef list) {
        int result = errNone;
        try {
            result =
                m_pDeviceElement->LoadSettings(list, {where.name, where.flags | StorageFlag::Loading, where.scope});
        } catch (const Ekq& exception) {
            refused = dynamic_cast<const ESettingRefused*>(&exception) != nullptr;
            if (reloadDeviceData) {  // what was refused is not all that was loaded
                LoadDeviceSpecificDataAll();
            }
            throw;
        }
        if (reloadDeviceData) {
            LoadDeviceSpecificDataAll();
        }
        return result;
    };
    try {
        // One entry at most means that there is nothing besides the base setting to rebuild.
        // Otherwise both checks must pass before ReplaceDerivedSettings, because that deletes the
        // present settings and a damaged document found later would come too late.
        if (const SettingHierarchy hierarchy = SettingHierarchyProcessor(Logger(), where).query();
            hierarchy.size() > 1) {
            RequireLoadable(hierarchy, where, Logger());
            RequireUndamaged(where, m_invisible);
            ReplaceDerivedSettings(hierarchy);
        }
        return {.code = loadValues(m_lists.driverData)};
    } catch (const Ekq& exception) {
        // Only errCantAccessData gets past this handler, on to the second attempt.
        if (exception.Code() != errCantAccessData) {
            return {.code = LogLoadFailure(where, exception), .refused = refused};
        }
    }
    try {  // older versions stored only the list of settings
        const int absent = CheckStored(where);
        return {.code = absent != errNone ? absent : loadValues(m_lists.settings)};
    } catch (const Ekq& exception) {
        // An inaccessible setting is returned without a log entry; other failures are logged like
        // those of the first attempt.
        return {.code = exception.Code() != errCantAccessData ? LogLoadFailure(where, exception) : exception.Code(),
                .refused = refused};
    }
}

int CDriver::LogLoadFailure(const StoredSetting& where, const Ekq& exception) const {
    Logger().logError("%s: ERROR!!! Failed to load settings from %s(%d/%d). Message: %s(%d)\n",
                      "kq::CDriver::LoadSettings", where.name.c_str(), static_cast<int>(where.flags), where.scope,
                      exception.what(), exception.Code());
    return exception.Code();
}

/// The new settings are made aside first, so that a load that fails on the way, such as for want of lists, leaves the
/// settings as they were. Request controls keep their setting by name, and fall back to "Base" when it is gone.
void CDriver::ReplaceDerivedSettings(const SettingHierarchy& hierarchy) {
    std::vector<SettingAside> loaded = CreateSettingsFromHierarchy(hierarchy);
    // The choices are remembered as names, because the handles that they hold belong to settings
    // about to be deleted.
    std::vector<std::pair<ComponentRef, std::string>> chosen;
    for (const ComponentRef control : m_lists.requestControls.Children()) {
        const ComponentRef choice = control.ChildAt(RequestControlEntry::Setting);
        chosen.emplace_back(choice, choice.ReadAsString());
    }
    // Points a control at the setting of that name, or at the base setting if there is none. What
    // is written is the handle of the setting's first entry, the form in which CProcHead reads it.
    const auto choose = [this](ComponentRef choice, const std::string& name) {
        const ComponentRef setting = m_lists.settings.ChildNamed(name);
        const int value = (setting ? setting : m_lists.baseSetting).FirstChild().AsInt();
        if (choice.ReadInt() != value) {  // else it would stop following the control that it is derived from
            choice.WriteInt(value);
        }
    };

    // Every control is parked on the base setting first, so that none refers to a list while it is
    // deleted. One that used "Night" gets the new "Night" in the last loop, or stays on "Base" if
    // the loaded hierarchy lacks it.
    for (const auto& [choice, name] : chosen) {
        choose(choice, kBaseSettingName);
    }
    for (const ComponentRef setting : m_lists.settings.Children()) {
        if (setting != m_lists.baseSetting) {
            // The name is read from the setting itself, so the dictionary entries have to go
            // before the list does.
            for (const ComponentRef choices : SettingChoices()) {
                choices.RemoveDictEntry(setting.GetName());
            }
            setting.DeleteList();
        }
    }
    for (auto& [setting, baseName] : loaded) {  // parents first
        AdoptSetting(setting, baseName);
    }
    // Only after the new settings have been adopted can they be found by name, so the choices are
    // restored last.
    for (const auto& [choice, name] : chosen) {
        choose(choice, name);
    }
}

/// Every setting that descends from "Base", derived from its parent, in no list yet; parents come first.
std::vector<CDriver::SettingAside> CDriver::CreateSettingsFromHierarchy(const SettingHierarchy& hierarchy) const {
    std::vector<SettingAside> settings;
    // Starts with the base setting, the root of every derivation. The keys are views, so the names
    // handed to the visitor must outlive this map.
    std::map<std::string_view, ComponentRef> made = {{kBaseSettingName, m_lists.baseSetting}};
    VisitDerivedSettings(hierarchy, [&](const std::string& name, const std::string& parent, size_t) {
        CheckSettingDerivation();
        // at() relies on parents being visited first; it would throw for a parent that has not
        // been made yet.
        OwnedList setting(ComponentRef::DeriveUnattachedList(made.at(parent), name));
        made.emplace(name, setting);
        settings.emplace_back(std::move(setting), parent);
    });
    return settings;
}

// Goes from the most specific name to the most general and stops at the first that loads: serial
// number, product, family, then "Default". The info entry starts as "none" and keeps that value
// when automatic loading is off or nothing is found.
void CDriver::AutoLoadSettings() {
    constexpr const char* kFunction = "kq::CDriver::AutoLoadSettings";
    const ComponentRef loadedSettings = m_lists.info.ChildAt(InfoEntry::LoadedSettings).WriteString("none");
    if (m_device.Entry(DeviceEntry::LoadSettings).ReadEnum<AutoLoad>() != AutoLoad::Auto) {
        Logger().logAlways("%s: No settings restored. Using Driver default.\n", kFunction);
        return;
    }
    const std::pair<const char*, std::string> stages[] = {
        {"Device", m_device.Entry(DeviceEntry::Serial).ReadString()},
        {"Product", m_device.Entry(DeviceEntry::Product).ReadString()},
        {"Product family", m_device.Entry(DeviceEntry::Family).ReadString()},
        {"Default", "Default"},
    };
    for (const auto& [stage, name] : stages) {
        if (AutoLoadSettingsStage(name, stage)) {
            loadedSettings.WriteString(name);
            return;
        }
    }
    Logger().logAlways("%s: No settings found. Using Driver default.\n", kFunction);
}

bool CDriver::AutoLoadSettingsStage(const std::string& name, const char* stage) {
    // The user's copy wins over the machine's. With four names and two scopes, a start without any
    // stored setting makes eight attempts.
    for (const int32_t scope : {StorageScope::User, StorageScope::Machine}) {
        // A setting of which the camera refused a value is still the one that was loaded.
        if (const LoadOutcome outcome = LoadSettingsFrom({name, StorageFlag::Registry, scope}, false);
            outcome.code == errNone || outcome.refused) {
            Logger().logAlways("%s: %s specific setting with %s scope restored(%s).\n",
                               "kq::CDriver::AutoLoadSettingsStage", stage,
                               scope == StorageScope::User ? "user" : "system wide", name.c_str());
            return true;
        }
    }
    return false;
}

// Saves under the family name, which LoadSettingsFromDefault reads back, and then removes what is
// stored for this one device.
int CDriver::SaveSettingsToDefault() {
    const StoredSetting family = UserKey(m_device.Entry(DeviceEntry::Family).ReadString());
    const StoredSetting own = UserKey(m_device.Entry(DeviceEntry::Serial).ReadString());
    // Held over both steps, so that no other save or load of this driver comes between them.
    // SaveSettings takes the same lock again, so it has to be recursive.
    const CLockScope oneAtATime(m_settingsLock);
    const int result = SaveSettings(family);
    // Nothing is removed when the save failed, nor when both names are equal, since that would
    // delete what has just been saved.
    if (result == errNone && own.name != family.name) {  // the device's own setting would win the next automatic load
        const StoredSettingScope noLoadOfTheOwn(own, StoredSettingScope::Use::Write);
        // The result is not used: a device without a setting of its own does not turn a successful
        // save into a failure.
        phDeleteStored(own.name.c_str(), own.flags, own.scope, Caller::Owner);
        SettingHierarchyProcessor(Logger(), own).deleteHierarchy();
    }
    return result;
}

int CDriver::LoadSettingsFromDefault() {
    return LoadSettings(UserKey(m_device.Entry(DeviceEntry::Family).ReadString()), true);
}

int CDriver::SaveSystemToDefault() {
    const StoredSetting where = UserKey(m_device.Entry(DeviceEntry::Family).ReadString() + kSystemSuffix);
    try {
        const CLockScope noOtherStoreSeesTheFlag(m_settingsLock);
        // The system list is normally left out of stores, so the flag is lifted just for this one.
        // The scope is declared after the lock and thus ends before it, which puts the flag back
        // while other saves of this driver are still held off.
        const ComponentFlagScope storable(m_templates.system, false, ComponentFlag::NotStored);
        m_lists.system.Store(where.name, where.flags, where.scope);
        return errNone;
    } catch (const Ekq& exception) {
        Logger().logError("%s: ERROR!!! Failed to save system settings to %s (%s/%d)\n", "kq::CDriver::SaveSystem",
                          where.name.c_str(), exception.what(), exception.Code());
        return exception.Code();
    }
}

// Returns the library's reason when nothing is stored under the name, and then leaves the system
// settings untouched.
int CDriver::LoadSystem(const std::string& name) {
    const StoredSetting where = UserKey(name + kSystemSuffix);
    if (const int absent = CheckStored(where)) {
        return absent;
    }
    int result = errNone;
    try {
        m_lists.system.Load(where.name, where.flags, where.scope);
    } catch (const Ekq& exception) {
        // Inaccessible data is returned to the caller but not logged as an error.
        if (exception.Code() != errCantAccessData) {
            Logger().logError("%s: ERROR!!! Failed to load system settings from %s (%s/%d)\n",
                              "kq::CDriver::LoadSystem", name.c_str(), exception.what(), exception.Code());
        }
        result = exception.Code();
    }
    const int applied = UpdateSystemSettings();  // a load that refused one value has still taken the others
    // The load's error takes precedence; the outcome of applying the values is reported only when
    // the load itself succeeded.
    return result != errNone ? result : applied;
}

// Only the first parameter is used, as the file name, and a missing or null one is rejected before
// the library is called. What gets written is the content of the invisible list.
int CDriver::SaveDocFile(const MethodCall& call) const {
    const char* fileName = FirstText(call);
    if (fileName == nullptr) {
        return errInputParameterInvalid;
    }
    try {
        m_invisible.Store(fileName, StorageFlag::Documentation, StorageScope::Machine);
        return errNone;
    } catch (const Ekq& exception) {
        Logger().logError("%s: ERROR!!! Failed to store doc file to %s(%s/%d)!\n", "kq::CDriver::SaveDocFile", fileName,
                          exception.what(), exception.Code());
        return exception.Code();
    }
}

// The counterpart of SaveDocFile: it reads into the same list with the same flag and scope. A file
// that cannot be accessed gives errCantAccessData without a log entry, while other failures are
// logged too.
int CDriver::LoadDocFile(const MethodCall& call) const {
    const char* fileName = FirstText(call);
    if (fileName == nullptr) {
        return errInputParameterInvalid;
    }
    try {
        m_invisible.Load(fileName, StorageFlag::Documentation, StorageScope::Machine);
        return errNone;
    } catch (const Ekq& exception) {
        if (exception.Code() != errCantAccessData) {
            Logger().logError("%s: ERROR!!! Failed to load doc file from %s(%s/%d)!\n", "kq::CDriver::LoadDocFile",
                              fileName, exception.what(), exception.Code());
        }
        return exception.Code();
    }
}

}  // namespace kq
