#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kq::os {

/// Replaces `content` by the whole file.
[[nodiscard]] std::error_code ReadOwnFile(const std::filesystem::path& path, std::string& content);

class Descriptor;

/// Opens a regular file for reading, for names that come from outside. A pipe, a device or a folder is refused with
/// `std::errc::invalid_argument`, without being opened, and a name that turns into one meanwhile cannot block the open.
[[nodiscard]] std::error_code OpenRegularFile(const std::filesystem::path& path, Descriptor& file);

/// Replaces `content` by the whole of a regular file of at most `maxSize` bytes, so that no file costs more than that.
/// A longer one fails with `std::errc::file_too_large`, also when it reports a smaller size, as those in /proc do.
[[nodiscard]] std::error_code ReadRegularFile(const std::filesystem::path& path, std::string& content, size_t maxSize);

/// Writes aside, flushes and renames, so that a reader or a crash sees the old content or the new, whole.
/// The folder must exist. A failure leaves the old file; a replaced file keeps its permissions and symbolic links.
[[nodiscard]] std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

/// Writes all of `content` to an open descriptor, going on after interruptions.
[[nodiscard]] std::error_code WriteAll(int descriptor, std::string_view content);

/// Turns any text into exactly one harmless path component; different texts give different components.
std::string EncodePathComponent(std::string_view name);
std::string DecodePathComponent(std::string_view component);

}  // namespace kq::os
