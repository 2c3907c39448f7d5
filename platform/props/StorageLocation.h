#pragma once

#include <optional>
#include <string>

#include "os/Files.h"
#include "os/KeyStore.h"
#include "props/PropHandling.h"

namespace kq::props {

inline os::KeyScope KeyScopeOf(std::int32_t scope) {
    return scope == StorageScope::Machine ? os::KeyScope::Machine : os::KeyScope::User;
}

/// Where a stored list lies: in a file, or as one value of a key. Drivers use it too, to add to a stored document.
class StorageLocation {
public:
    StorageLocation(const std::string& name, std::uint32_t flags, std::int32_t scope) {
        if ((flags & StorageFlag::Registry) != 0) {
            m_key = os::Key::Settings(KeyScopeOf(scope)).Child(name);
        } else {
            m_file = name + ((flags & StorageFlag::ExactFileName) != 0 || HasExtension(name) ? "" : ".xml");
        }
    }

    /// A file is bounded as a value is: anything but a regular file of at most that size is refused.
    std::error_code Read(std::string& document) const {
        return m_key ? m_key->ReadValue(kValueName, document)
                     : os::ReadRegularFile(m_file, document, os::Key::kLargestValue);
    }

    std::error_code Write(std::string_view document) const {
        return m_key ? m_key->WriteValue(kValueName, document) : os::WriteFileAtomically(m_file, document);
    }

    bool Exists() const {
        std::error_code ignored;
        return m_key ? m_key->HasValue(kValueName) : std::filesystem::is_regular_file(m_file, ignored);
    }

    /// False when there is nothing to remove, or it cannot be done.
    bool Remove() const {
        std::error_code ignored;
        return m_key ? !m_key->Remove() : Exists() && std::filesystem::remove(m_file, ignored);
    }

private:
    static constexpr std::string_view kValueName = "PropList.xml";

    /// Whether a dot parts two non-empty pieces of the name.
    static bool HasExtension(std::string_view name) {
        const std::size_t dot = name.find('.', name.find_first_not_of('.'));
        return name.find_first_not_of('.', dot) != std::string_view::npos;
    }

    std::optional<os::Key> m_key;
    std::filesystem::path m_file;
};

}  // namespace kq::props
