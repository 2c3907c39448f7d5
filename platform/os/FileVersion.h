#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kq::os {

using VersionParts = std::array<int32_t, 4>;

/// An ELF note that gives a shared library a four-part version without exporting a symbol.
struct VersionNote {
    uint32_t ownerSize = 4;
    uint32_t contentSize = sizeof(VersionParts);
    uint32_t type = 1;
    std::array<char, 4> owner = {'k', 'q', 'V', '\0'};
    VersionParts parts;
};

/// The version of a library opened by dlopen(), when it carries one.
std::optional<VersionParts> ReadFileVersion(void* library);

}  // namespace kq::os

/// Stamps a library with the project's version. Use it once, in a source file of the shared library itself.
#define KQ_DEFINE_FILE_VERSION()                                                                                \
    __attribute__((section(".note.kq.version"), used, aligned(4))) constexpr kq::os::VersionNote kVersionNote { \
        .parts = { KQ_VERSION_MAJOR, KQ_VERSION_MINOR, KQ_VERSION_PATCH, 0 }                                    \
    }
