#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/LogMsgWriter.h"

/// Description files on disk and in zip archives. Names, sizes and contents come from devices and are not trusted.
/// Failures are logged and answered with false.
namespace kq {

/// Nothing larger is read from a device, a file or an archive.
constexpr uint64_t kMaxDescriptionSize = uint64_t{64} << 20;

/// "genicam" below `dataDirectory`, or the default cache folder when that is empty.
std::string GetDescriptionCacheDirectory(const std::string& dataDirectory);

/// False for a name without an extension. Any extension but "zip" counts as plain XML.
bool ValidateFilename(const std::string& name, bool& isZip, const LogMsgWriter& logger);

/// False also for an empty file, and for anything but a regular one.
bool ReadDescriptionDataFromFile(const std::string& path, std::string& data, const LogMsgWriter& logger);

/// Writes into `directory`, which is made if need be, under the last component of `fileName` alone.
/// False without a message for an empty `directory`.
bool StoreDescriptionDataToFile(const std::string& directory, const std::string& fileName, std::string_view data,
                                const LogMsgWriter& logger);

/// Unpacks the archive's first file into `name` and `data`; answers why it could not, or nothing. `archiveName` is for
/// the texts.
std::string UnzipFirstFile(std::string_view archive, const std::string& archiveName, std::string& name,
                           std::string& data, const LogMsgWriter& logger);

/// Unpacks the archive's first file, and leaves a copy of it in `directory`.
bool ReadDescriptionDataFromZip(std::string& xml, const std::string& directory, const std::string& archiveName,
                                std::string_view archive, const LogMsgWriter& logger);

/// The text in the bytes of a description: what stands before the first zero byte, if there is one.
inline std::string_view DescriptionText(std::string_view data) {
    return data.substr(0, data.find('\0'));
}

/// What the cache keeps of a description that was read from device memory.
inline std::string_view WithoutTerminator(std::string_view data) {
    return data.substr(0, data.size() - (data.ends_with('\0') ? 1 : 0));
}

}  // namespace kq
