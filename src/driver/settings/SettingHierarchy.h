#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

class LogMsgWriter;

constexpr const char* kBaseSettingName = "Base";
/// The most settings, "Base" included, that a camera may have and a stored hierarchy may name. Each one costs hundreds
/// of kilobytes and dozens of the lists that all cameras of the process share; the same bound on creating them keeps
/// every saved hierarchy loadable.
constexpr size_t kMaxSettings = 256;

/// From each setting's name to that of the setting it is based on.
using SettingHierarchy = std::map<std::string, std::string>;

/// Where settings are stored.
struct StoredSetting {
    std::string name;
    uint32_t flags;  ///< StorageFlag bits
    int32_t scope;   ///< a StorageScope
};

/// Calls `visit(name, parent, depth)` for every setting that descends from "Base": each after its parent, children in
/// the order of their names. A setting directly below "Base" has depth 1.
void VisitDerivedSettings(const SettingHierarchy& hierarchy,
                          const std::function<void(const std::string&, const std::string&, size_t)>& visit);

/// The hierarchy in a settings document; nothing when the document is malformed. Faults are logged.
std::optional<SettingHierarchy> ParseSettingHierarchy(std::string_view document, const LogMsgWriter& logger);

/// Keeps which setting is based on which beside the values that the property library stores: as a table inside the
/// stored document, and in the key store also as a tree of keys. A save that fails or is killed leaves the old or the
/// new settings, whole. The caller holds the library's global lock.
class SettingHierarchyProcessor {
public:
    using StoreValues = std::function<void(const std::string& name)>;

    SettingHierarchyProcessor(const LogMsgWriter& logger, const StoredSetting& where)
        : m_logger(logger), m_where(where) {}

    /// Throws ECantAccessData when the stored form cannot be reached.
    SettingHierarchy query() const;
    /// Has the values stored through `storeValues`, under the name that it is given, and the hierarchy with them.
    /// Throws ECantAccessData.
    void store(const SettingHierarchy& hierarchy, const StoreValues& storeValues) const;
    /// Removes the tree of keys; true when there was one.
    bool deleteHierarchy() const;

private:
    bool InKeyStore() const;
    std::string DocumentWithTable(const SettingHierarchy& hierarchy, const StoreValues& storeValues) const;
    SettingHierarchy QueryKeys() const;
    void StoreKeys(const SettingHierarchy& hierarchy) const;

    const LogMsgWriter& m_logger;
    const StoredSetting& m_where;
};

}  // namespace kq
