#pragma once

#include <filesystem>
#include <functional>

namespace kq::test {

/// A file that is not what its name promises, made in place of one that the driver is to read or write.
struct Unfit {
    const char* kind;
    std::function<void(const std::filesystem::path&)> make;
    bool plain = false;         ///< a regular file, unfit for its size alone
    bool looksRegular = false;  ///< what a look at its type alone calls a regular file
};

/// A pipe that nobody writes into, an endless device, a sparse file of 4 GiB, a file in /proc that holds more than its
/// size says, and a loop of symbolic links.
extern const Unfit kUnfitFiles[5];

/// Far more than refusing a file may cost.
constexpr long kMostGrowthKiB = 64 << 10;

/// What the file is, as far as one can tell without opening it.
std::string Describe(const std::filesystem::path& path);

/// How far this process's resident memory rose above what it held at the previous call.
long MemoryGrowthKiB();

}  // namespace kq::test
