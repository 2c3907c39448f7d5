// DeviceRedHERON: where the camera's description lies, and reading it from there.

#include <cinttypes>

#include "devices/DeviceRedHERON.h"
#include "foundation/Environment.h"
#include "genicam/DescriptionFiles.h"
#include "genicam/GenTLNames.h"
#include "genicam/GenTLQueries.h"

namespace kq {
namespace {

using namespace ComponentFlag;

/// In the list of one location.
enum class Field {
    Kind,
    FileName,
    Address,
    Size,
    SchemaMajor,
    SchemaMinor,
    VersionMajor,
    VersionMinor,
    VersionSubMinor,
    Download,
    DestinationDirectory,
};

/// The values of "DescriptionToUse".
constexpr int kCustomFile = 0;
constexpr int kFirstLocation = 100;

constexpr Choice kLocationKinds[] = {
    {"DeviceMemory", LocationKind::DeviceMemory}, {"LocalDirectory", LocationKind::File}, {"Web", LocationKind::Web}};

using Record = GenICamURLInfo;

constexpr struct {
    const char* name;
    Field position;
    bool Record::*known;
    int32_t Record::*value;
    const char* doc;
} kVersionFields[] = {
    {"FileSchemaVersionMajor", Field::SchemaMajor, &Record::hasSchemaVersion, &Record::schemaMajor,
     "This property defines the major schema version this XML file is compliant with"},
    {"FileSchemaVersionMinor", Field::SchemaMinor, &Record::hasSchemaVersion, &Record::schemaMinor,
     "This property defines the minor schema version this XML file is compliant with"},
    {"FileVersionMajor", Field::VersionMajor, &Record::hasFileVersion, &Record::fileMajor,
     "This property contains the major version of this XML file"},
    {"FileVersionMinor", Field::VersionMinor, &Record::hasFileVersion, &Record::fileMinor,
     "This property contains the minor version of this XML file"},
    {"FileVersionSubMinor", Field::VersionSubMinor, &Record::hasFileVersion, &Record::fileSubMinor,
     "This property contains the subminor version of this XML file"},
};

std::string LocationName(size_t index) {
    return "XMLLocation" + std::to_string(index);
}

void WriteMemoryLocation(ComponentRef location, const Record& record) {
    location.ChildAt(Field::Address).WriteInt64(static_cast<int64_t>(record.address));
    location.ChildAt(Field::Size).WriteInt64(static_cast<int64_t>(record.length));
    location.ChildAt(Field::FileName).WriteString(record.fileName);
}

}  // namespace

std::string DeviceRedHERON::GetDescriptionCacheDirectory() const {
    return kq::GetDescriptionCacheDirectory(Entry(DeviceEntry::CustomDataDirectory).ReadString());
}

std::vector<GenICamURLInfo> DeviceRedHERON::ReadDescriptionLocations() const {
    std::string locations;
    if (GetPortURL(Logger(), m_hPort, locations) != GenTL::GC_ERR_SUCCESS) {
        return {};
    }
    GenICamURLParserGigEVisionDevice parser(Logger());
    parser.Parse(locations);
    return parser.Records();
}

/// By name, since an unusable record gets no list.
ComponentRef DeviceRedHERON::FindLocation(size_t index) const {
    return Entry(GigEDeviceEntry::DescriptionFileLocations).ChildNamed(LocationName(index));
}

void DeviceRedHERON::CreateXMLDescriptionSublists() {
    const OpenScope open(*this, DeviceAccess::Read);
    if (!m_pDriver) {  // else the state follows the driver's stops and starts
        Entry(DeviceEntry::State).WriteInt(open ? DeviceState::Present : DeviceState::Unreachable);
    }
    const std::vector<Record> records = open ? ReadDescriptionLocations() : std::vector<Record>();
    for (size_t index = 0; index < records.size(); ++index) {
        if (records[index].IsUsable()) {
            CreateDescriptionFileList(index, records[index]);
        }
    }
    SetTreeVisibility(Entry(GigEDeviceEntry::DescriptionFileLocations), Visibility::Expert);
}

void DeviceRedHERON::CreateDescriptionFileList(size_t index, const GenICamURLInfo& record) {
    const std::string name = LocationName(index);
    const ComponentRef list = AddList(Entry(GigEDeviceEntry::DescriptionFileLocations), {.name = name});
    AddEnum(list, {.name = "FileLocation",
                   .position = Field::Kind,
                   .flags = ReadOnlyFixed,
                   .choices = kLocationKinds,
                   .value = record.kind});
    AddString(list,
              {.name = "FileName", .position = Field::FileName, .flags = ReadOnlyFixed, .value = record.fileName});
    if (record.kind == LocationKind::DeviceMemory) {
        AddInt64(list, {.name = "FileAddress", .position = Field::Address, .flags = ReadOnlyFixed, .format = "0x%x"});
        AddInt64(list, {.name = "FileSize_bytes", .position = Field::Size, .flags = ReadOnlyFixed});
        WriteMemoryLocation(list, record);
        AddMethod<&DeviceRedHERON::DoDownload>(list, *this, {"Download@i", Field::Download});
        AddString(list, {.name = "DestinationDirectory",
                         .position = Field::DestinationDirectory,
                         .value = GetDescriptionCacheDirectory()});
    }
    for (const auto& field : kVersionFields) {
        AddInt(list, {.name = field.name,
                      .position = field.position,
                      .flags = record.*field.known ? ReadOnlyFixed : ReadOnlyFixed | Invisible,
                      .value = record.*field.value,
                      .doc = field.doc});
    }
    if (record.kind != LocationKind::Web) {
        const ComponentRef choice = Entry(GigEDeviceEntry::DescriptionToUse).AddDictEntry(name, kFirstLocation + index);
        if (choice.ReadInt() == kCustomFile) {
            choice.WriteInt(kFirstLocation + index);
        }
    }
}

void DeviceRedHERON::UpdateXMLDescriptionSublists() {
    constexpr const char* kFunction = "kq::DeviceRedHERON::UpdateXMLDescriptionSublists";
    if (!Entry(GigEDeviceEntry::DescriptionFileLocations).FirstChild()) {
        return;
    }
    const OpenScope open(*this, DeviceAccess::Read);
    if (!open) {
        Logger().logError("%s(%d): No access to device.\n", kFunction, __LINE__);
        return;
    }
    const std::vector<Record> records = ReadDescriptionLocations();
    for (size_t index = 0; index < records.size(); ++index) {
        const Record& record = records[index];
        if (!record.IsUsable() || record.kind != LocationKind::DeviceMemory) {
            continue;
        }
        const ComponentRef location = FindLocation(index);
        const auto kind = location ? location.ChildAt(Field::Kind).ReadEnum<LocationKind>() : LocationKind::None;
        if (kind == record.kind) {
            WriteMemoryLocation(location, record);
        } else {
            Logger().logError(
                "%s(%d): URL location changed from %d to %d. Skipped update. Close and reopen the device manager.\n",
                kFunction, __LINE__, static_cast<int>(kind), static_cast<int>(record.kind));
        }
    }
}

bool DeviceRedHERON::GetSelectedDeviceDescription(std::string& xml) {
    const int choice = Entry(GigEDeviceEntry::DescriptionToUse).ReadInt();
    const int index = choice - kFirstLocation;
    std::string name;
    std::string data;
    bool isZip = false;
    if (choice == kCustomFile) {
        name = Entry(GigEDeviceEntry::CustomDescriptionFileName).ReadString();
        if (!ValidateFilename(name, isZip, Logger()) || !ReadDescriptionDataFromFile(name, data, Logger())) {
            return false;
        }
    } else if (index < 0 || index >= GenICamURLParserGigEVisionDevice::kMaxLocations) {
        Logger().logError("%s: ERROR!!! Unhandled device description location(%d)\n",
                          "kq::DeviceRedHERON::GetSelectedDeviceDescription", choice);
        return false;
    } else if (const ComponentRef location = FindLocation(index)) {
        name = location.ChildAt(Field::FileName).ReadString();
        if (!GetDescriptionData(location, data) || !ValidateFilename(name, isZip, Logger())) {
            return false;
        }
    } else {
        Logger().logError("%s: ERROR Invalid index parameter(%d).\n", "kq::DeviceRedHERON::GetDescriptionData", index);
        return false;
    }
    if (isZip) {
        return ReadDescriptionDataFromZip(xml, GetDescriptionCacheDirectory(), name, data, Logger());
    }
    xml = DescriptionText(data);
    return true;
}

bool DeviceRedHERON::GetDescriptionData(ComponentRef location, std::string& data) {
    const ComponentRef kind = location.ChildAt(Field::Kind);
    const std::string name = location.ChildAt(Field::FileName).ReadString();
    switch (kind.ReadEnum<LocationKind>()) {
    case LocationKind::DeviceMemory:
        return ReadDescriptionDataFromDevice(location, data);
    case LocationKind::File:
        return ReadDescriptionDataFromDirectory(name, data);
    default:
        Logger().logError("%s: ERROR Can't obtain file %s from %s.\n", "kq::DeviceRedHERON::GetDescriptionData",
                          ReplaceXMLReservedChars(name).c_str(), kind.ReadAsString().c_str());
        return false;
    }
}

bool DeviceRedHERON::ReadDescriptionDataFromDirectory(const std::string& name, std::string& data) const {
    const std::string cache = GetDescriptionCacheDirectory() + "/";
    if (ReadDescriptionDataFromFile(name, data, Logger()) ||
        ReadDescriptionDataFromFile(cache + name, data, Logger())) {
        return true;
    }
    for (const std::string& cached : GetFilesInDirectory(cache + "*")) {
        if (CompareNoCase(cached, BareFileName(name)) == 0) {
            return ReadDescriptionDataFromFile(cache + cached, data, Logger());
        }
    }
    return false;
}

bool DeviceRedHERON::ReadDescriptionDataFromDevice(ComponentRef location, std::string& data) {
    constexpr const char* kFunction = "kq::DeviceRedHERON::ReadDescriptionDataFromDevice";
    constexpr uint64_t kWordSize = 4;
    const OpenScope open(*this, DeviceAccess::Read);
    if (!open) {
        return false;
    }
    const auto address = static_cast<uint64_t>(location.ChildAt(Field::Address).ReadInt64());
    const auto size = static_cast<uint64_t>(location.ChildAt(Field::Size).ReadInt64());
    if (size > kMaxDescriptionSize) {
        Logger().logError("%s: ERROR %" PRIu64 " bytes are too many for a description.\n", kFunction, size);
        return false;
    }
    data.assign((size + kWordSize - 1) / kWordSize * kWordSize, '\0');
    size_t transferred = data.size();
    if (const GenTL::GC_ERROR result = Producer().pGCReadPort_(m_hPort, address, data.data(), &transferred);
        result != GenTL::GC_ERR_SUCCESS) {
        Logger().logError(
            "%s: ERROR while calling GCReadPort( port: %p, fileAddress: %" PRIx64 ", fileSize(bytes): %" PRIu64
            "(%saligned), fileBuffer: %p, fileBufferSize: %" PRIu64 " ): %s.\n",
            kFunction, m_hPort.load(), address, size, size == data.size() ? " " : "NOT ",
            static_cast<void*>(data.data()), static_cast<uint64_t>(data.size()), GCErrorToString(result).c_str());
        return false;
    }
    data.resize(size);
    if (const std::string name = location.ChildAt(Field::FileName).ReadString(); !EndsWithNoCase(name, ".zip")) {
        StoreDescriptionDataToFile(GetDescriptionCacheDirectory(), name, WithoutTerminator(data), Logger());
    }
    return true;
}

int DeviceRedHERON::DoDownload(const MethodCall& call) {
    const std::string directory = call.method.EntryAt(Field::DestinationDirectory).ReadString();
    std::string data;
    const bool stored = ReadDescriptionDataFromDevice(call.method.GetParent(), data) &&
                        StoreDescriptionDataToFile(directory.empty() ? "." : directory,
                                                   call.method.EntryAt(Field::FileName).ReadString(), data, Logger());
    return stored ? errNone : errOperationFailed;
}

}  // namespace kq
