#include "devices/DeviceIdentification.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Bits.h"
#include "foundation/Globals.h"
#include "foundation/Network.h"

namespace kq {
namespace {

using enum DeviceType;

/// Of the three bytes behind the maker's prefix.
constexpr struct {
    uint32_t first;
    uint32_t last;
    DeviceType type;
} kAddressRanges[] = {
    {0x304000, 0x307FFF, GreyFINCH_P}, {0x400000, 0x407FFF, RedHERON_P},  {0x500000, 0x507FFF, RedHERON_S},
    {0x600000, 0x60FFFF, RedHERON_X},  {0x700000, 0x707FFF, RedHERON_X2}, {0x708000, 0x70BFFF, RedHERON_X},
    {0x70C000, 0x70CFFF, RedHERON_X3}, {0x800000, 0x807FFF, GreyFINCH},
};

constexpr int kGreyFINCHRequestCount = 6;

/// Where a kind of camera tells its firmware version, among other entries of a key and a value.
struct FirmwareText {
    std::string DetectedDeviceInfo::*source;
    const char* entrySeparator;
    const char* keySeparator;
    std::string_view key;
    uint32_t (*pack)(std::string_view);
    std::string_view ignoredKey;
    const char* trimmed = "";  ///< characters that are dropped from the front of the text that clients see
};

uint32_t PackXVersion(std::string_view text) {
    constexpr int kWidths[] = {8, 8, 12, 4};
    return PackVersionFields(text, kWidths);
}

constexpr FirmwareText kPFirmware{&DetectedDeviceInfo::manufacturerSpecificInfo, ";", "=", "RFS", PackVersionBytes};
constexpr FirmwareText kXFirmware{&DetectedDeviceInfo::manufacturerSpecificInfo, ";", "=", "FW", PackXVersion};
constexpr FirmwareText kSFirmware{
    &DetectedDeviceInfo::deviceVersion, " ", ":", "Firmware", PackVersionBytes, "FPGA", "v0"};

/// Up to `count` numbers between dots, from the first digit on.
std::vector<int64_t> VersionNumbers(std::string_view text, size_t count) {
    std::vector<int64_t> numbers;
    text.remove_prefix(std::min(text.find_first_of("0123456789"), text.size()));
    for (const std::string& piece : SplitString(text, ".")) {
        if (numbers.size() < count) {
            numbers.push_back(std::strtoll(piece.c_str(), nullptr, 10));
        }
    }
    return numbers;
}

void ReadFirmwareVersion(DetectedDeviceInfo& info, const FirmwareText& format, const LogMsgWriter& logger) {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::ParseManufacturerSpecificInfo";
    for (const std::string& entry : SplitString(info.*format.source, format.entrySeparator)) {
        const std::vector<std::string> parts = SplitString(entry, format.keySeparator);
        if (parts.size() != 2) {
            logger.logError(
                "%s: Invalid manufacturer specific string entry(%s) detected while processing device %s. Skipped.\n",
                kFunction, entry.c_str(), info.serial.c_str());
        } else if (parts[0] == format.key) {
            info.firmwareVersion = format.pack(parts[1]);
            info.firmwareVersionText = parts[1];
            TrimLeft(info.firmwareVersionText, format.trimmed);
        } else if (parts[0] != format.ignoredKey) {
            logger.logWarning(
                "%s: Unsupported manufacturer specific string entry(%s) detected while processing device %s. "
                "Skipped.\n",
                kFunction, entry.c_str(), info.serial.c_str());
        }
    }
}

}  // namespace

DeviceType GetProductFamilyFromMAC(uint64_t mac) {
    const auto number = static_cast<uint32_t>(mac & 0xFFFFFF);
    for (const auto& range : kAddressRanges) {
        if (HasMakerOUI48(mac) && number >= range.first && number <= range.last) {
            return range.type;
        }
    }
    return Generic;
}

uint32_t PackVersionBytes(std::string_view text) {
    uint32_t version = 0;
    for (const int64_t number : VersionNumbers(text, sizeof version)) {
        version = version << 8 | static_cast<uint32_t>(std::clamp<int64_t>(number, 0, UINT8_MAX));
    }
    return version;
}

uint32_t PackVersionFields(std::string_view text, std::span<const int> widths) {
    const std::vector<int64_t> numbers = VersionNumbers(text, widths.size());
    uint64_t version = 0;
    int shift = 32;
    for (size_t field = 0; field < numbers.size(); ++field) {
        shift -= widths[field];
        version |= std::min(static_cast<uint64_t>(numbers[field]), LowBitMask64(widths[field])) << shift;
    }
    return static_cast<uint32_t>(version);
}

void ParseManufacturerSpecificInfo(DetectedDeviceInfo& info, const std::set<std::string>& macsToTreatAsS,
                                   const LogMsgWriter& logger) {
    const bool treatAsS = !HasMakerOUI48(info.mac) && macsToTreatAsS.contains(MACToString(info.mac));
    info.type = treatAsS ? RedHERON_S : GetProductFamilyFromMAC(info.mac);
    const bool isGreyFINCH = info.type == GreyFINCH || info.type == GreyFINCH_P;
    info.family = info.type == Generic ? GetGigEVisionDeviceFamilyName()
                  : isGreyFINCH        ? GetGreyFINCHFamilyName()
                                       : GetRedHERONFamilyName();
    info.deviceClass = isGreyFINCH || IsPType(info.type) ? DeviceClass::IntelligentCamera : DeviceClass::Camera;
    if (IsPType(info.type)) {
        ReadFirmwareVersion(info, kPFirmware, logger);
    } else if (IsXType(info.type)) {
        ReadFirmwareVersion(info, kXFirmware, logger);
    } else if (info.type == RedHERON_S) {
        ReadFirmwareVersion(info, kSFirmware, logger);
    } else if (info.type == GreyFINCH) {
        info.defaultRequestCount = kGreyFINCHRequestCount;
    }
}

}  // namespace kq
