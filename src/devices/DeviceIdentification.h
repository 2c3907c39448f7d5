#pragma once

#include <map>
#include <set>
#include <span>
#include <string>

#include "gige/GigEDevice.h"

namespace kq {

/// One camera as an enumeration pass saw it.
struct DetectedDeviceInfo {
    std::string deviceID;  ///< the producer's name for it
    std::string serial;
    std::string model;
    std::string vendor;
    std::string manufacturerSpecificInfo;
    std::string userDefinedName;
    std::string deviceVersion = "Unavailable";
    std::string ipAddress = "Unavailable";
    uint64_t mac = 0;
    std::map<std::string, std::string> interfaces;  ///< the adapter's name for the id of each interface that reaches it
    std::string logWriterName;
    bool supportsSwitchover = false;

    // From ParseManufacturerSpecificInfo().
    DeviceType type = DeviceType::Generic;
    std::string family;
    DeviceClass deviceClass = DeviceClass::Camera;
    uint32_t firmwareVersion = 0;
    std::string firmwareVersionText = "Unknown";
    int defaultRequestCount = 10;
};

constexpr const char* GetGreyFINCHFamilyName() {
    return "kqGreyFINCH";
}

constexpr const char* GetGigEVisionDeviceFamilyName() {
    return "GigEVisionDevice";
}

DeviceType GetProductFamilyFromMAC(uint64_t mac);

/// A byte for each of up to four numbers, the last in the lowest: "v1.2" gives 0x0102.
uint32_t PackVersionBytes(std::string_view text);
/// A field of each width, from the highest bit down. The widths add up to 32 at most.
uint32_t PackVersionFields(std::string_view text, std::span<const int> widths);

/// Works out the kind of camera from its hardware address, and its firmware from its texts.
void ParseManufacturerSpecificInfo(DetectedDeviceInfo& info, const std::set<std::string>& macsToTreatAsS,
                                   const LogMsgWriter& logger);

}  // namespace kq
