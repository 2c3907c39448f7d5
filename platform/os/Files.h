#pragma once

#include <fcntl.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kq::os {

/// Replaces `content` by the whole of a file that this process wrote itself, however long it is and whatever it is.
/// Every file from outside is read with ReadRegularFile() instead.
[[nodiscard]] std::error_code ReadOwnFile(const std::filesystem::path& path, std::string& content);

class Descriptor;

/// Opens a regular file, for names that come from outside: for reading, or with `flags` such as
/// `O_WRONLY | O_CREAT | O_APPEND` for writing (a created file gets the mode 0666 less the umask). A pipe, a device or
/// a folder is refused with `std::errc::invalid_argument`, without being opened, and a name that turns into one
/// meanwhile cannot block the open.
[[nodiscard]] std::error_code OpenRegularFile(const std::filesystem::path& path, Descriptor& file,
                                              int flags = O_RDONLY);

/// Replaces `content` by the whole of a regular file of at most `maxSize` bytes, so that no file costs more than that.
/// A larger one fails with `std::errc::file_too_large` before anything is read. One that holds more than the size it
/// reports, as those in /proc do, is no plain file and fails with `std::errc::invalid_argument`, as a pipe does.
[[nodiscard]] std::error_code ReadRegularFile(const std::filesystem::path& path, std::string& content, size_t maxSize);

/// Up to the last `size` bytes of an open regular file, as far as they can be read.
std::string ReadTail(int descriptor, size_t size);

/// Writes aside, flushes and renames, so that a reader or a crash sees the old content or the new, whole.
/// The folder must exist. A failure leaves the old file; a replaced file keeps its permissions and symbolic links.
/// A target that is there but no regular file (a pipe, a device) is refused with `std::errc::invalid_argument`, one
/// that cannot be looked at (a loop of symbolic links) with the error that looking gave; either is left as it is.
[[nodiscard]] std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

/// Writes all of `content` to an open descriptor, going on after interruptions.
[[nodiscard]] std::error_code WriteAll(int descriptor, std::string_view content);

/// Turns any text into exactly one harmless path component; different texts give different components.
std::string EncodePathComponent(std::string_view name);
std::string DecodePathComponent(std::string_view component);

}  // namespace kq::os
