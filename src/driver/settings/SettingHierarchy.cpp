#include "driver/settings/SettingHierarchy.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/ExpatImpl.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/PropertyErrors.h"
#include "foundation/ScopeExit.h"
#include "os/KeyStore.h"
#include "props/StorageLocation.h"

namespace kq {
namespace {

constexpr const char* kRootKeyText = "SOFTWARE\\KELDORAN\\Settings\\";
constexpr const char* kKeySuffix = "_SettingHierarchy";
constexpr const char* kTableElement = "HierarchyTable";
constexpr const char* kEntryElement = "HierarchyEntry";
constexpr const char* kEncodedName = "nameEncoded";
constexpr const char* kQuery = "kq::SettingHierarchyProcessor::query";
constexpr const char* kStore = "kq::SettingHierarchyProcessor::store";

std::optional<std::string> NameOf(const XMLAttributes& attributes) {
    if (const char* plain = attributes.Find("name")) {
        return plain;
    }
    const char* encoded = attributes.Find(kEncodedName);
    return encoded != nullptr ? std::optional(PercentDecode(encoded)) : std::nullopt;
}

/// A name with control characters, or one that is no UTF-8, would not come back from a plain attribute.
std::string NameAttribute(const std::string& name) {
    const std::string plain = "name=\"" + EscapeXML(name) + "\"";
    const bool printable = std::ranges::none_of(name, [](unsigned char byte) { return byte < ' '; });
    if (printable && !CExpatImpl().Parse("<e " + plain + "/>")) {
        return plain;
    }
    std::string encoded;
    for (const unsigned char byte : name) {
        encoded += FormatString("%%%02X", byte);
    }
    return FormatString("%s=\"%s\"", kEncodedName, encoded.c_str());
}

class SettingHierarchyXMLParser : public CExpatImpl {
public:
    explicit SettingHierarchyXMLParser(const LogMsgWriter& logger) : m_logger(logger) {}

    const SettingHierarchy& Hierarchy() const { return m_hierarchy; }

private:
    void OnStartElement(std::string_view element, const XMLAttributes& attributes) override {
        constexpr const char* kFunction = "kq::SettingHierarchyXMLParser::OnStartElement";
        if (element == kTableElement && std::exchange(m_inTable, true)) {
            m_logger.logError("%s(%d): ERROR!!! %s detected.\n", kFunction, __LINE__,
                              m_tableDone ? "More then one hierarchy tables" : "Nested hierarchy table");
        } else if (element == kEntryElement) {
            const std::string parent = m_open.empty() ? std::string() : m_open.back();
            const std::optional<std::string> name = NameOf(attributes);
            if (name) {
                m_hierarchy.emplace(*name, parent);
            } else {
                m_logger.logError("%s(%d): ERROR: %s element without a name attribute detected.\n", kFunction, __LINE__,
                                  kEntryElement);
            }
            m_open.push_back(name.value_or(parent));  // its end tag pops one either way
        }
    }

    void OnEndElement(std::string_view element) override {
        if (element == kTableElement) {
            m_tableDone = true;
        } else if (element == kEntryElement) {
            m_open.pop_back();
        }
    }

    const LogMsgWriter& m_logger;
    bool m_inTable = false;
    bool m_tableDone = false;
    std::vector<std::string> m_open;
    SettingHierarchy m_hierarchy;
};

std::string TableText(const SettingHierarchy& hierarchy) {
    std::string text = FormatString("<%s>\n", kTableElement);
    size_t openEntries = 0;
    const auto closeDownTo = [&](size_t depth) {
        for (; openEntries > depth; --openEntries) {
            text += FormatString("</%s>\n", kEntryElement);
        }
    };
    const auto open = [&](const std::string& name, const std::string&, size_t depth) {
        closeDownTo(depth);
        text += FormatString("<%s %s>\n", kEntryElement, NameAttribute(name).c_str());
        ++openEntries;
    };
    open(kBaseSettingName, {}, 0);
    VisitDerivedSettings(hierarchy, open);
    closeDownTo(0);
    return text + FormatString("</%s>\n", kTableElement);
}

os::Key HierarchyKey(const StoredSetting& where, os::KeyLifetime lifetime) {
    return os::Key::Settings(props::KeyScopeOf(where.scope), lifetime).Child(where.name + kKeySuffix);
}

void ReadKeyTree(const os::Key& key, const std::string& parent, SettingHierarchy& hierarchy) {
    for (const std::string& name : key.ChildNames()) {
        hierarchy.emplace(name, parent);
        ReadKeyTree(key.Child(name), name, hierarchy);
    }
}

/// A name beside the real one that no other saving thread uses.
std::string NameAside(const StoredSetting& where) {
    const std::string own = FormatString(".kq-%d-saving.xml", gettid());
    const bool inKeyStore = (where.flags & StorageFlag::Registry) != 0;
    return inKeyStore ? own : (std::filesystem::path(where.name).parent_path() / own).string();
}

}  // namespace

void VisitDerivedSettings(const SettingHierarchy& hierarchy,
                          const std::function<void(const std::string&, const std::string&, size_t)>& visit) {
    // Every name has one parent, so only "Base" itself could close a cycle that the walk reaches.
    std::map<std::string_view, std::vector<const SettingHierarchy::value_type*>> children;
    for (const auto& entry : hierarchy) {
        if (entry.first != kBaseSettingName) {
            children[entry.second].push_back(&entry);
        }
    }
    std::vector<std::pair<const SettingHierarchy::value_type*, size_t>> pending;
    const auto schedule = [&](std::string_view parent, size_t depth) {
        const auto& below = children[parent];
        for (auto child = below.rbegin(); child != below.rend(); ++child) {
            pending.emplace_back(*child, depth);
        }
    };
    for (schedule(kBaseSettingName, 1); !pending.empty();) {
        const auto [entry, depth] = pending.back();
        pending.pop_back();
        visit(entry->first, entry->second, depth);
        schedule(entry->first, depth + 1);
    }
}

std::optional<SettingHierarchy> ParseSettingHierarchy(std::string_view document, const LogMsgWriter& logger) {
    SettingHierarchyXMLParser parser(logger);
    if (const auto error = parser.Parse(document)) {
        logger.logError("%s(%d): ERROR!!! XML error: %d(%s).\n", kQuery, __LINE__, error->code, error->text.c_str());
        return std::nullopt;
    }
    return parser.Hierarchy();
}

bool SettingHierarchyProcessor::InKeyStore() const {
    return (m_where.flags & StorageFlag::Registry) != 0;
}

SettingHierarchy SettingHierarchyProcessor::query() const {
    std::string document;
    if (props::StorageLocation(m_where.name, m_where.flags, m_where.scope).Read(document)) {
        throw ECantAccessData(m_where.name);
    }
    const auto inDocument = ParseSettingHierarchy(document, m_logger);
    if (!inDocument) {
        return {};  // its values will not load, so it must not replace the derived settings either
    }
    // The table was written in one step with the values, whereas a killed process may have left half of the keys.
    return inDocument->empty() && InKeyStore() ? QueryKeys() : *inDocument;
}

SettingHierarchy SettingHierarchyProcessor::QueryKeys() const {
    constexpr const char* kFunction = "kq::SettingHierarchyProcessorImpl::query";
    const std::string keyName = m_where.name + kKeySuffix;
    SettingHierarchy hierarchy;
    std::error_code error;
    for (const auto lifetime : {os::KeyLifetime::Volatile, os::KeyLifetime::Persistent}) {
        const os::Key key = HierarchyKey(m_where, lifetime);
        error = key.Open();
        if (!error) {
            ReadKeyTree(key, {}, hierarchy);
            return hierarchy;
        }
    }
    if (error != std::errc::no_such_file_or_directory) {
        m_logger.logError("%s: ERROR!!! Could not open key %s%s. System message: %s\n", kFunction, kRootKeyText,
                          keyName.c_str(), error.message().c_str());
        throw ECantAccessData(kRootKeyText + keyName);
    }
    m_logger.logWarning("%s: Could not open key %s%s. System message: %s.\n", kFunction, kRootKeyText, keyName.c_str(),
                        error.message().c_str());
    return hierarchy;
}

void SettingHierarchyProcessor::store(const SettingHierarchy& hierarchy, const StoreValues& storeValues) const {
    if (hierarchy.size() <= 1) {
        if (InKeyStore()) {
            deleteHierarchy();  // first: the keys would count for a document without a table
        }
        return storeValues(m_where.name);
    }
    const std::string document = DocumentWithTable(hierarchy, storeValues);
    if (props::StorageLocation(m_where.name, m_where.flags, m_where.scope).Write(document)) {
        m_logger.logError("%s(%d): Cannot open file %s for writeing.\n", kStore, __LINE__, m_where.name.c_str());
        throw ECantAccessData(m_where.name);
    }
    if (InKeyStore()) {
        deleteHierarchy();  // of either lifetime
        StoreKeys(hierarchy);
    }
}

std::string SettingHierarchyProcessor::DocumentWithTable(const SettingHierarchy& hierarchy,
                                                         const StoreValues& storeValues) const {
    const std::string nameAside = NameAside(m_where);
    const props::StorageLocation aside(nameAside, m_where.flags, m_where.scope);
    const ScopeExit removeAside([&] { aside.Remove(); });
    try {
        storeValues(nameAside);
    } catch (const ECantAccessData&) {
        throw ECantAccessData(m_where.name);  // the name that the client knows
    }
    std::string document;
    if (aside.Read(document)) {
        m_logger.logError("%s(%d): Cannot open file %s for reading.\n", kStore, __LINE__, nameAside.c_str());
        throw ECantAccessData(m_where.name);
    }
    constexpr std::string_view kListStart = "<PropList";
    if (const size_t second = document.find(kListStart, document.find(kListStart) + 1); second != std::string::npos) {
        document.insert(second, TableText(hierarchy));
    }
    return document;
}

void SettingHierarchyProcessor::StoreKeys(const SettingHierarchy& hierarchy) const {
    const bool isVolatile = (m_where.flags & StorageFlag::VolatileHierarchy) != 0;
    const auto lifetime = isVolatile ? os::KeyLifetime::Volatile : os::KeyLifetime::Persistent;
    if (os::Key::Settings(props::KeyScopeOf(m_where.scope), lifetime).Create()) {
        m_logger.logError("%s: ERROR!!! Couldn't create root key (%s).\n", "kq::SettingHierarchyProcessorImpl::store",
                          kRootKeyText);
        throw ECantAccessData(kRootKeyText);
    }
    const os::Key key = HierarchyKey(m_where, lifetime);
    const std::error_code error = key.Replace([&](const os::Key& fresh) {
        std::error_code firstError;
        std::vector<os::Key> path = {fresh};
        const auto create = [&](const std::string& name, const std::string&, size_t depth) {
            path.erase(path.begin() + static_cast<ptrdiff_t>(depth) + 1, path.end());
            path.push_back(path.back().Child(name));
            if (const std::error_code failure = path.back().Create()) {
                m_logger.logError("%s: ERROR!!! Could not create key %s while processing setting hierarchy.\n",
                                  "kq::SettingHierarchyProcessorImpl::doStore", name.c_str());
                firstError = firstError ? firstError : failure;
            }
        };
        create(kBaseSettingName, {}, 0);
        VisitDerivedSettings(hierarchy, create);
        return firstError;
    });
    if (error) {
        throw ECantAccessData(kRootKeyText + m_where.name + kKeySuffix);
    }
}

bool SettingHierarchyProcessor::deleteHierarchy() const {
    const bool hadVolatile = !HierarchyKey(m_where, os::KeyLifetime::Volatile).Remove();
    const bool hadPersistent = !HierarchyKey(m_where, os::KeyLifetime::Persistent).Remove();
    return hadVolatile || hadPersistent;
}

}  // namespace kq
