#include "driver/device/DriverConfiguration.h"

#include <algorithm>

#include "driver/device/FeatureFile.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Errors.h"
#include "foundation/Globals.h"
#include "foundation/PropertyBuilder.h"

namespace kq {
namespace {

void Read(ComponentRef setting, std::string& value) {
    value = setting.ReadString();
}

void Read(ComponentRef setting, bool& value) {
    value = setting.ReadBool();
}

void Read(ComponentRef setting, uint32_t& value) {
    value = static_cast<uint32_t>(setting.ReadInt());
}

void Read(ComponentRef setting, std::set<std::string>& lowerCaseValues) {
    for (int index = 0; index < setting.GetValueCount(); ++index) {
        std::string text = setting.ReadString(index);
        std::ranges::transform(text, text.begin(), [](unsigned char letter) { return std::tolower(letter); });
        lowerCaseValues.insert(text);
    }
}

}  // namespace

DriverConfiguration ReadDriverConfiguration() {
    DriverConfiguration configuration;
    if (!IsDefaultFeatureFilePresent()) {
        return configuration;
    }
    const GlobalLockScope oneReaderAtATime;
    // The file names its own list, and that name may be taken at the top level.
    const OwnedList holder(
        AddList(ComponentRef::TopLevel(), {.name = "kqRedHERONConfiguration", .position = InsertPosition::FirstFree}));
    const ComponentRef settings =
        holder.CreateListFromFile(BuildFeatureFilePath({})).ChildNamed(GetRedHERONFamilyName());
    const auto read = [settings](const char* name, auto& value) {
        try {
            if (const ComponentRef setting = settings ? settings.ChildNamed(name) : settings) {
                Read(setting, value);
            }
        } catch (const Ekq&) {
            // It is of another type, and counts as absent.
        }
    };
    read("CustomCTIFileName", configuration.producerFileName);
    read("MACsToTreatAskqRedHERON-S", configuration.macsToTreatAsS);
    read("DeviceResetTimeout_ms", configuration.deviceResetTimeout_ms);
    read("DeviceCommandTimeout_ms", configuration.deviceCommandTimeout_ms);
    read("DescriptionDownloadLocation", configuration.descriptionDownloadLocation);
    read("RegisterSetSerialAndTypeFunction", configuration.offerSetSerialAndType);
    read("RegisterSetManufacturerAndMACFunction", configuration.offerSetManufacturerAndMAC);
    read("RegisterSetFirmwareStorageLocationFunction", configuration.offerSetFirmwareStorageLocation);
    read("RegisterSetDeviceVersionFunction", configuration.offerSetDeviceVersion);
    read("ManufacturerModeKey", configuration.manufacturerModeKey);
    read("FlashCommitWord", configuration.flashCommitWord);
    read("ManufacturerName", configuration.manufacturerName);
    return configuration;
}

}  // namespace kq
