#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace kq {

/// The settings in the list "kqRedHERON" of "features.xml", with their defaults; docs/configuration.md names them.
struct DriverConfiguration {
    std::string producerFileName = "kqTLIClientGigE.cti";
    std::set<std::string> macsToTreatAsS;  ///< in lower case
    uint32_t deviceResetTimeout_ms = 120000;
    uint32_t deviceCommandTimeout_ms = 600000;
    std::string descriptionDownloadLocation = "http://www.keldoran.example/descriptions/";

    bool offerSetSerialAndType = false;
    bool offerSetManufacturerAndMAC = false;
    bool offerSetFirmwareStorageLocation = false;
    bool offerSetDeviceVersion = false;

    // What the cameras' flash memory asks for. Never log these.
    uint32_t manufacturerModeKey = 0x6B714D4D;
    uint32_t flashCommitWord = 0x6B714643;
    std::string manufacturerName = "KELDORAN";
};

/// Reads the file in the data directory, if there is one; throws when that is no stored list. A setting that cannot be
/// read keeps its default.
DriverConfiguration ReadDriverConfiguration();

}  // namespace kq
