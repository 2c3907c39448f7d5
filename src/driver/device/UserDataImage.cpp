#include "driver/device/UserDataImage.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <tuple>

#include "os/ByteCursor.h"

namespace kq {
namespace {

using Damage = UserDataContent::Damage;

constexpr uint32_t kVersion1Magic = 0xC2324242;
constexpr uint32_t kVersion2Magic = 0x029A0002;

// The widths of a version-2 record's length fields and of its access field.
constexpr size_t kNameWidth = 1;
constexpr size_t kDataWidth = 2;
constexpr size_t kAccessWidth = 1;
constexpr size_t kPasswordWidth = 1;

uint32_t Crc32(os::ByteView bytes) {
    return static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
}

constexpr size_t LongestField(size_t width) {
    return (size_t{1} << (8 * width)) - 1;
}

std::string ReadField(os::ByteReader& reader, size_t width) {
    return reader.Text(reader.Unsigned(width));
}

void WriteField(os::ByteWriter& writer, const std::string& text, size_t width) {
    writer.Unsigned(text.size(), width).Text(text, text.size());
}

/// These two answer false when a record runs past the payload.
bool ReadVersion1Records(os::ByteView payload, std::vector<UserDataRecord>& records) {
    os::ByteReader reader(payload, std::endian::little);
    for (int number = 0; reader.Remaining() > 0; ++number) {
        if (const size_t length = reader.U8(); length > 0) {
            records.push_back({.name = "Entry" + std::to_string(number), .data = reader.Text(length)});
        }
    }
    return reader.Ok();
}

bool ReadVersion2Records(os::ByteView payload, std::vector<UserDataRecord>& records) {
    os::ByteReader reader(payload, std::endian::little);
    // The fill behind the last record may be too short to read as one with an access of 0.
    const auto onlyFillLeft = [&] {
        return std::ranges::all_of(payload.last(reader.Remaining()), [](uint8_t byte) { return byte == 0; });
    };
    while (!onlyFillLeft()) {
        UserDataRecord record{.name = ReadField(reader, kNameWidth), .data = ReadField(reader, kDataWidth)};
        record.access = reader.U8();
        if (record.access == 0) {
            break;
        }
        if (record.IsProtected()) {
            record.password = ReadField(reader, kPasswordWidth);
        }
        if (!record.name.empty() || !record.data.empty()) {
            records.push_back(std::move(record));
        }
    }
    return reader.Ok();
}

}  // namespace

size_t UserDataRecord::StoredSize() const {
    return kNameWidth + name.size() + kDataWidth + data.size() + kAccessWidth +
           (IsProtected() ? kPasswordWidth + password.size() : 0);
}

std::optional<UserDataRecord::Overlong> UserDataRecord::OverlongField() const {
    const std::string none;
    const std::tuple<const char*, const std::string&, size_t> fields[] = {
        {"name", name, kNameWidth},
        {"data", data, kDataWidth},
        {"password", IsProtected() ? password : none, kPasswordWidth},
    };
    for (const auto& [field, text, width] : fields) {
        if (text.size() > LongestField(width)) {
            return Overlong{.field = field, .size = text.size(), .most = LongestField(width)};
        }
    }
    return std::nullopt;
}

UserDataContent InterpretUserData(std::span<const uint8_t> image) {
    os::ByteReader reader(image, std::endian::little);
    const uint32_t magic = reader.U32();
    if (magic != kVersion1Magic && magic != kVersion2Magic) {
        return {};
    }
    const bool version1 = magic == kVersion1Magic;
    const size_t fieldWidth = version1 ? 2 : 4;
    const size_t length = reader.Unsigned(fieldWidth);
    UserDataContent content{.storedChecksum = static_cast<uint32_t>(reader.Unsigned(fieldWidth))};
    const os::ByteView payload = reader.Bytes(length);
    if (!reader.Ok()) {
        return {.damage = Damage::Overrun};
    }
    content.computedChecksum = version1 ? std::accumulate(payload.begin(), payload.end(), 0U) & 0xFFFF : Crc32(payload);
    if (content.computedChecksum != content.storedChecksum) {
        content.damage = version1 ? Damage::Version1Checksum : Damage::Version2Checksum;
    } else if (!(version1 ? ReadVersion1Records : ReadVersion2Records)(payload, content.records)) {
        return {.damage = Damage::Overrun};
    }
    return content;
}

std::optional<std::vector<uint8_t>> BuildUserDataImage(std::span<const UserDataRecord> records, size_t memorySize) {
    if (memorySize < kUserDataHeaderSize ||
        std::ranges::any_of(records, [](const UserDataRecord& record) { return record.OverlongField().has_value(); })) {
        return std::nullopt;
    }
    std::vector<uint8_t> image(memorySize);
    const std::span<uint8_t> payload = std::span(image).subspan(kUserDataHeaderSize);
    os::ByteWriter writer(payload, std::endian::little);
    for (const UserDataRecord& record : records) {
        WriteField(writer, record.name, kNameWidth);
        WriteField(writer, record.data, kDataWidth);
        writer.U8(static_cast<uint8_t>(record.access));
        if (record.IsProtected()) {
            WriteField(writer, record.password, kPasswordWidth);
        }
    }
    os::ByteWriter(std::span(image), std::endian::little)
        .U32(kVersion2Magic)
        .U32(static_cast<uint32_t>(payload.size()))
        .U32(Crc32(payload));
    return writer.Ok() ? std::optional(std::move(image)) : std::nullopt;
}

}  // namespace kq
