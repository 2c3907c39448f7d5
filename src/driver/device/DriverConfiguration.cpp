#include "driver/device/DriverConfiguration.h"

#include <algorithm>
#include <span>

#include "driver/device/FeatureFile.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Errors.h"
#include "foundation/ExpatImpl.h"
#include "foundation/Globals.h"
#include "foundation/PropertyBuilder.h"
#include "foundation/Strings.h"
#include "os/Files.h"
#include "os/KeyStore.h"

namespace kq {
namespace {

// The property types that each kind of setting is read from. The property library would turn a number into its text
// and a text into a number; a setting written with another type counts as absent instead.
constexpr ComponentType kTexts[] = {ComponentType::StringProperty};
constexpr ComponentType kNumbers[] = {ComponentType::IntProperty, ComponentType::Int64Property};

std::span<const ComponentType> TypesFor(const std::string&) {
    return kTexts;
}
std::span<const ComponentType> TypesFor(const std::set<std::string>&) {
    return kTexts;
}
std::span<const ComponentType> TypesFor(bool) {
    return kNumbers;
}
std::span<const ComponentType> TypesFor(uint32_t) {
    return kNumbers;
}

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

/// What is wrong with a file that the property library refused: where its XML breaks, if it does.
std::string WhyUnfit(const std::string& path, const Ekq& failure) {
    std::string content;
    if (failure.Code() == errInvalidFileContent && !os::ReadRegularFile(path, content, os::Key::kLargestValue)) {
        if (const std::optional<XMLError> error = CExpatImpl().Parse(content)) {
            return FormatString("line %lu: %s", error->line, error->text.c_str());
        }
        return "it is no list of properties";
    }
    return failure.Message();
}

/// Logs what a host can show its user: that it is this file, and why.
ComponentRef ReadList(const OwnedList& holder, const std::string& path) try {
    return holder.CreateListFromFile(path);
} catch (const Ekq& failure) {
    GetDriverLogger().logError("%s: ERROR!!! %s: %s.\n", "kq::ReadDriverConfiguration", path.c_str(),
                               WhyUnfit(path, failure).c_str());
    throw;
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
    const ComponentRef settings = ReadList(holder, BuildFeatureFilePath({})).ChildNamed(GetRedHERONFamilyName());
    const auto read = [settings](const char* name, auto& value) {
        try {
            const ComponentRef setting = settings ? settings.ChildNamed(name) : settings;
            if (setting && std::ranges::find(TypesFor(value), setting.GetType()) != TypesFor(value).end()) {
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
