#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kq::os {

enum class KeyScope { Machine, User };
enum class KeyLifetime { Persistent, Volatile };  ///< a volatile key is gone after a restart

/// Names one key of the key store, whether it exists or not. A key is a folder, a value is a file in it, and every name
/// is encoded as exactly one path component. Volatile keys form a tree of their own beside the persistent one.
class Key {
public:
    static Key Root(KeyScope scope, KeyLifetime lifetime = KeyLifetime::Persistent);
    /// SOFTWARE\KELDORAN\Settings, where stored lists and their hierarchies live.
    static Key Settings(KeyScope scope, KeyLifetime lifetime = KeyLifetime::Persistent);

    Key Child(std::string_view name) const;
    const std::filesystem::path& Path() const { return m_path; }

    /// No error when the key exists and may be read; std::errc::no_such_file_or_directory when it is absent.
    [[nodiscard]] std::error_code Open() const;
    /// Creates the key with all keys above it.
    [[nodiscard]] std::error_code Create() const;
    /// Removes the key with everything below it; std::errc::no_such_file_or_directory when it is absent.
    std::error_code Remove() const;
    /// Lets `fill` build a new content in a key aside and swaps it in; on any error the old content stays.
    [[nodiscard]] std::error_code Replace(const std::function<std::error_code(const Key&)>& fill) const;
    /// The names of the keys directly below, sorted.
    std::vector<std::string> ChildNames() const;

    /// The largest value is a stored list whose binary data takes two hex digits a byte; a longer one is refused.
    static constexpr size_t kLargestValue = size_t{256} << 20;

    bool HasValue(std::string_view name) const;
    /// Refuses anything but a regular file of at most kLargestValue bytes, so that no value can block or cost more.
    [[nodiscard]] std::error_code ReadValue(std::string_view name, std::string& content) const;
    /// Creates the key if need be and replaces the value atomically.
    [[nodiscard]] std::error_code WriteValue(std::string_view name, std::string_view content) const;

private:
    Key(std::filesystem::path path, KeyLifetime lifetime) : m_path(std::move(path)), m_lifetime(lifetime) {}
    std::filesystem::path ValuePath(std::string_view name) const;

    std::filesystem::path m_path;
    KeyLifetime m_lifetime;
};

}  // namespace kq::os
