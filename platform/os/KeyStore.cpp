#include "os/KeyStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "os/Files.h"
#include "os/Folders.h"

namespace kq::os {
namespace {

namespace fs = std::filesystem;

/// Moves `fresh` to `target` in one step where the file system can; whatever `target` held ends up in `fresh` or gone.
std::error_code SwapIn(const fs::path& fresh, const fs::path& target) {
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        return {};
    }
    std::error_code error;
    fs::remove_all(target, error);
    fs::rename(fresh, target, error);
    return error;
}

}  // namespace

Key Key::Root(KeyScope scope, KeyLifetime lifetime) {
    const bool user = scope == KeyScope::User;
    if (lifetime == KeyLifetime::Volatile) {
        return {RuntimeFolder() / "kqSTRATA" / (user ? "user-keys" : "machine-keys"), lifetime};
    }
    return {(user ? UserConfigHome() : MachineConfigFolder()) / "kqSTRATA", lifetime};
}

Key Key::Settings(KeyScope scope, KeyLifetime lifetime) {
    return Root(scope, lifetime).Child("SOFTWARE").Child("KELDORAN").Child("Settings");
}

Key Key::Child(std::string_view name) const {
    return {m_path / EncodePathComponent(name), m_lifetime};
}

std::error_code Key::Open() const {
    std::error_code error;
    const fs::directory_iterator entries(m_path, error);
    return error;
}

std::error_code Key::Create() const {
    if (m_path.is_relative() || (m_lifetime == KeyLifetime::Volatile && !EnsureRuntimeFolder())) {
        return std::make_error_code(std::errc::permission_denied);
    }
    std::error_code error;
    fs::create_directories(m_path, error);
    return error;
}

std::error_code Key::Remove() const {
    std::error_code error;
    const bool absent = fs::remove_all(m_path, error) == 0;
    return absent ? std::make_error_code(std::errc::no_such_file_or_directory) : error;
}

std::error_code Key::Replace(const std::function<std::error_code(const Key&)>& fill) const {
    // No encoded name begins with a dot, so this is nobody's key.
    const Key aside(m_path.parent_path() / (".new-" + std::to_string(gettid())), m_lifetime);
    aside.Remove();
    std::error_code error = aside.Create();
    if (!error) {
        error = fill(aside);
    }
    if (!error) {
        error = SwapIn(aside.m_path, m_path);
    }
    aside.Remove();
    return error;
}

std::vector<std::string> Key::ChildNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(m_path, error), end; !error && entry != end; entry.increment(error)) {
        const std::string component = entry->path().filename();
        std::error_code ignored;
        if (entry->symlink_status(ignored).type() == fs::file_type::directory && !component.starts_with('.')) {
            names.push_back(DecodePathComponent(component));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Key::HasValue(std::string_view name) const {
    std::error_code ignored;
    return fs::is_regular_file(ValuePath(name), ignored);
}

std::error_code Key::ReadValue(std::string_view name, std::string& content) const {
    return ReadRegularFile(ValuePath(name), content, kLargestValue);
}

std::error_code Key::WriteValue(std::string_view name, std::string_view content) const {
    const std::error_code error = Create();
    return error ? error : WriteFileAtomically(ValuePath(name), content);
}

fs::path Key::ValuePath(std::string_view name) const {
    return m_path / EncodePathComponent(name);
}

}  // namespace kq::os
