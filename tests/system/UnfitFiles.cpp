/*
 * Makes files that are awkward to read, describes a path without opening it, and measures how far
 * the process's memory peaked between two calls.
 */
#include "system/UnfitFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace kq::test {
namespace {

namespace fs = std::filesystem;

long StatusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) {
            // stol skips the blanks before the number and stops at the unit behind it.
            return std::stol(line.substr(field.size()));
        }
    }
    return 0;
}

}  // namespace

const Unfit kUnfitFiles[5] = {
    {"a pipe that nobody writes into", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"an endless device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
    {"a sparse file larger than any bound",
     [](const fs::path& path) {
         std::ofstream(path) << "<PropList>";
         // Extends the file without writing data, so it takes hardly any disk space. Its size is
         // 4294967297, which cut to 32 bits would look like 1.
         fs::resize_file(path, (uint64_t{4} << 30) + 1);
     },
     true, true},
    {"a file that holds more than its size says",
     [](const fs::path& path) { fs::create_symlink("/proc/self/pagemap", path); }, false, true},
    {"a loop of symbolic links", [](const fs::path& path) { fs::create_symlink(path.filename(), path); }},
};

std::string Describe(const fs::path& path) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        return "link to " + fs::read_symlink(path, error).string();
    }
    const fs::file_status status = fs::status(path, error);
    return std::to_string(static_cast<int>(status.type())) + " of " +
           (fs::is_regular_file(status) ? std::to_string(fs::file_size(path, error)) : "?") + " bytes";
}

long MemoryGrowthKiB() {
    static long resident = 0;
    const long peak = StatusKiB("VmHWM:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is held now
    // After a call that left 50000 KiB resident, a peak of 58000 gives 8000. The first call
    // compares with 0 and returns the whole peak, so make one beforehand to set the baseline.
    return peak - std::exchange(resident, StatusKiB("VmRSS:"));
}

}  // namespace kq::test
