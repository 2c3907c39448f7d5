#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kq {

/// The fields of a ".csv" table, still as texts.
struct LUTFile {
    std::vector<std::vector<std::string>> columns;
    std::optional<std::string> shortLine;  ///< the line with too few fields at which reading stopped
};

/// Takes the first `columnCount` fields of up to `maxRows` lines. Fields end at ',' or ';' and lines at LF or CR LF;
/// empty fields and lines do not count.
LUTFile ParseLUTFile(std::string_view text, size_t columnCount, size_t maxRows);
/// The same from a regular file, which is read no further than the last line taken. Nothing when it cannot be opened
/// or read, or is no regular file, or holds more than a bound far beyond any table before that line.
std::optional<LUTFile> ReadLUTFile(const std::filesystem::path& path, size_t columnCount, size_t maxRows);

}  // namespace kq
