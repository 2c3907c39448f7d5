#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// The two formats of a camera's user memory. Version 1 is only read.
namespace kq {

namespace UserDataAccess {
enum : int32_t { Read = 1, Write = 2, Password = 4, ReadWrite = Read | Write };
}

struct UserDataRecord {
    std::string name;
    std::string data;
    std::string password;  ///< lies in the clear in the camera's memory; never log it
    int32_t access = UserDataAccess::ReadWrite;

    /// A field longer than its length field in a version-2 image can count.
    struct Overlong {
        const char* field;
        size_t size;
        size_t most;
    };

    bool IsProtected() const { return (access & UserDataAccess::Password) != 0; }
    /// In a version-2 image.
    size_t StoredSize() const;
    /// Such a record cannot be stored: cutting the field would lose the client's bytes.
    std::optional<Overlong> OverlongField() const;
    bool operator==(const UserDataRecord&) const = default;
};

/// What an image holds. A damaged one has no records, and so has one without a known magic number.
struct UserDataContent {
    enum class Damage { None, Version1Checksum, Version2Checksum, Overrun };

    std::vector<UserDataRecord> records;
    Damage damage = Damage::None;
    uint32_t storedChecksum = 0;
    uint32_t computedChecksum = 0;
};

constexpr size_t kUserDataHeaderSize = 12;

/// Takes any bytes.
UserDataContent InterpretUserData(std::span<const uint8_t> image);
/// A version-2 image that fills the memory; nothing when the records do not fit, or one has an overlong field.
std::optional<std::vector<uint8_t>> BuildUserDataImage(std::span<const UserDataRecord> records, size_t memorySize);

}  // namespace kq
