// CRedHERONFunc: what it adds to the lists "System" and "Info".

#include "gige/Failures.h"
#include "redheron/FileExchange.h"
#include "redheron/RedHERONFunc.h"

namespace kq {
namespace {

using namespace ComponentFlag;

constexpr const char* kCreateInfo = "kq::CRedHERONFunc::CreateCustomInfoElements";

/// What must not change while the camera streams, under its name or else under that of older firmware.
constexpr struct {
    const char* name;
    const char* olderName = name;
} kStreamParameters[] = {
    {"GevSCPInterfaceIndex"},
    {"GevSCPHostPort"},
    {"GevSCPSFireTestPacket"},
    {"GevSCPSDoNotFragment"},
    {"GevSCPSBigEndian"},
    {"GevSCPSPacketSize"},
    {"GevSCDA"},
    {"GevSCPD"},
    {"kqGevSCBW", "GevSCBW"},
    {"kqGevSCBWControl", "GevSCBWControl"},
};

/// The camera's own features that have a value for each sensor head.
constexpr const char* kFeaturesOfAHead[] = {"DeviceStatus",         "DeviceStatusMessage",  "DeviceScanType",
                                            "DeviceRegistersValid", "DeviceSensorRevision", "SensorType"};

constexpr Choice kTransferModes[] = {{"Text", FileTransferMode::Text}, {"Binary", FileTransferMode::Binary}};
/// After the first, in the order of the values of the camera's node.
constexpr Choice kColorModes[] = {{"Unknown", 0}, {"Grey", 1}, {"BayerMosaic", 2}, {"NearInfraRed", 4}};
constexpr Choice kColorPatterns[] = {{"Green-red", bmpGR},
                                     {"Red-green", bmpRG},
                                     {"Blue-green", bmpBG},
                                     {"Green-blue", bmpGB},
                                     {"Unknown", kUnknownColorPattern}};
constexpr Choice kMosaics[] = {{"BayerGR", bmpGR}, {"BayerRG", bmpRG}, {"BayerGB", bmpGB}, {"BayerBG", bmpBG}};

int32_t ColorModeOf(const GenApi::CEnumerationPtr& node) {
    const int64_t row = node ? node->GetIntValue() + 1 : 0;
    return kColorModes[row >= 0 && row < std::ssize(kColorModes) ? row : 0].value;
}

int32_t ColorPatternOf(GenApi::IEnumeration& pixelFormat) {
    for (const std::string& name : pixelFormat.GetSymbolics()) {
        for (const Choice& mosaic : kMosaics) {
            if (name.find(mosaic.text) != std::string::npos) {
                return mosaic.value;
            }
        }
    }
    return kUnknownColorPattern;
}

/// A property of "Info" that shows a node's value for each sensor head.
struct HeadFeature {
    ComponentRef property;
    GenApi::CValuePtr node;

    void CopyValue(int head) const {
        if (!GenApi::IsReadable(node)) {
            return;
        }
        if (const GenApi::CIntegerPtr pInteger = node) {
            property.WriteInt64(pInteger->GetValue(), head);
        } else if (const GenApi::CBooleanPtr pBoolean = node) {
            property.WriteInt(pBoolean->GetValue(), head);
        } else {
            property.WriteString(node->ToString(), head);
        }
    }
};

std::vector<HeadFeature> CreateHeadFeatures(ComponentRef list, const GenApi::INodeMap& nodeMap,
                                            const RedHERONFeatureNodes& nodes, const LogMsgWriter& logger) {
    std::vector<HeadFeature> features;
    for (const char* name : kFeaturesOfAHead) {
        if (const ComponentRef property = list.ChildNamed(name)) {
            features.push_back({property, nodeMap.GetNode(name)});
        }
    }
    const struct {
        const char* name;
        const char* nodeName;
        GenApi::CValuePtr node;
        int reportedLine;  // log readers match it
    } sizes[] = {{"SensorXRes", "SensorWidth", nodes.sensorWidth, 294},
                 {"SensorYRes", "SensorHeight", nodes.sensorHeight, 303}};
    for (const auto& size : sizes) {
        if (size.node) {
            features.push_back({AddInt(list, {.name = size.name, .flags = ReadOnlyFixed}), size.node});
            GenICamAdapter::SetFeatureDocumentation(features.back().property, size.node);
        } else {
            logger.logWarning("%s(%d): %s feature not found. Please update your firmware.\n", kCreateInfo,
                              size.reportedLine, size.nodeName);
        }
    }
    return features;
}

}  // namespace

void CRedHERONFunc::CreateCustomSystemElements() try {
    CGigEFunc::CreateCustomSystemElements();
    CreateGenTLSystemList();
    const ComponentRef transport =
        Adapter().CreateListFromCategoryID(Driver().Lists().system, CategoryID::TransportLayerControl,
                                           {.changedMethod = PropertyChangedMethod(),
                                            .name = "TransportLayer",
                                            .position = GigESystemEntry::TransportLayer});
    if (transport) {
        transport.ChangeFlags(true, NotStored);
        for (const auto& [name, olderName] : kStreamParameters) {
            if (const ComponentRef property = transport.ChildNamed(transport.ChildNamed(name) ? name : olderName)) {
                m_streamParameters.push_back(property);
            }
        }
    }
    RegisterAcquisitionModeProperty(Driver().Templates().system, RedHERONSystemEntry::AcquisitionMode);
    Select(StandardFeatures().acquisitionMode, StandardFeatures().continuous->GetValue());  // as that property says
    SetTreeVisibility(CreateFileExchangeList(), Visibility::Expert);
    MirrorSystemCategory("DeviceSpecificParameters", RedHERONSystemEntry::DeviceSpecificParameters);
    MirrorSystemCategory("AdvancedSettings", RedHERONSystemEntry::AdvancedSettings);
} catch (const Ekq&) {
    LogCurrentFailure(Logger(), "kq::CRedHERONFunc::CreateCustomSystemElements", kExceptionOccurred);
    throw;  // ends the set-up, and the half-built lists go with the rest
}

void CRedHERONFunc::MirrorSystemCategory(const char* name, RedHERONSystemEntry position) {
    const CategoryListSpec spec{.changedMethod = PropertyChangedMethod(), .position = position};
    if (const ComponentRef list = Adapter().CreateListFromCategory(Driver().Lists().system, name, spec)) {
        list.ChangeFlags(true, NotStored);
    }
}

ComponentRef CRedHERONFunc::CreateFileExchangeList() {
    using Entry = FileExchangeEntry;
    const ComponentRef list =
        AddList(Driver().Templates().system, {.name = "FileExchange", .position = RedHERONSystemEntry::FileExchange});
    AddString(list, {.name = "SourceFileName",
                     .position = Entry::SourceFileName,
                     .doc = "The name and full path of for the source file"});
    AddString(list, {.name = "DestinationFileName",
                     .position = Entry::DestinationFileName,
                     .doc = "The name and full path for the destination file"});
    AddEnum(list, {.name = "TransferMode",
                   .position = Entry::TransferMode,
                   .choices = kTransferModes,
                   .value = FileTransferMode::Binary});
    AddString(list, {.name = "TransferBuffer", .position = Entry::TransferBuffer, .flags = ReadWriteFixed | Binary});
    AddMethod<&CRedHERONFunc::OnDoFileUpload>(
        list, *this,
        {.name = "DoFileUpload@i",
         .position = Entry::DoFileUpload,
         .doc = "Calling this function will upload the file selected by the SourceFileName property to the device and "
                "will store the file under the path and name as selected by the DestinationFileName property as seen "
                "from the device"});
    AddMethod<&CRedHERONFunc::OnDoFileDownload>(
        list, *this,
        {.name = "DoFileDownload@i",
         .position = Entry::DoFileDownload,
         .doc = "Calling this function will download the file selected by the SourceFileName property from the device "
                "and will store the file under the path and name as selected by the DestinationFileName as seen from "
                "the host computer"});
    AddMethod<&CRedHERONFunc::OnDoFileInstall>(
        list, *this,
        {.name = "DoInstallFile@i",
         .position = Entry::DoInstallFile,
         .doc = "Calling this function will try to install the file selected by the property DestinationFileName on "
                "the device"});
    AddString(list, {.name = "ExecutionCommand",
                     .position = Entry::ExecutionCommand,
                     .doc = "The command to execute on the device"});
    AddMethod<&CRedHERONFunc::OnDoFileExecute>(
        list, *this,
        {.name = "DoExecuteFile@i",
         .position = Entry::DoExecuteFile,
         .doc = "Calling this function will try to execute the command selected by the property ExecutionCommand on "
                "the device"});
    AddMethod<&CRedHERONFunc::OnDoFirmwareUpdate>(
        list, *this,
        {.name = "DoFirmwareUpdate@i",
         .position = Entry::DoFirmwareUpdate,
         .doc = "Calling this function will try to upload and install the firmware file selected by the SourceFileName "
                "property on the device"});
    AddString(list,
              {.name = "LastResult", .position = Entry::LastResult, .flags = ReadOnlyFixed, .value = kNoFileError});
    return list;
}

int CRedHERONFunc::UpdateSystemSettings(ComponentRef systemList) try {
    const int result = CGigEFunc::UpdateSystemSettings(systemList);
    SetIntegerNodeIfWritable(StandardFeatures().acquisitionMode,
                             systemList.ChildAt(RedHERONSystemEntry::AcquisitionMode).ReadInt());
    return result;
} catch (...) {
    return LogCurrentFailure(Logger(), "kq::CRedHERONFunc::UpdateSystemSettings");
}

/// These cameras stream without their TLParamsLocked; it is the clients that are locked out.
void CRedHERONFunc::LockTLParams(bool lock) {
    for (const ComponentRef property : m_streamParameters) {
        property.SetWritable(!lock);
    }
}

void CRedHERONFunc::AddCodeGenerationLists(CodeGenerationContext& context) {
    context.GenerateListCode(Driver().Lists().system.ChildAt(RedHERONSystemEntry::DeviceSpecificParameters),
                             LocatorType::dltSystemSettings);
}

void CRedHERONFunc::CreateCustomInfoElements() try {
    const ComponentRef info = Driver().Lists().info;
    OwnedList list(Adapter().CreateListFromCategoryID(
        info, CategoryID::DeviceControl,
        {.name = "Camera", .position = kCameraInfoPosition, .ignored = {"SensorColorMode"}, .clientsMayWrite = false}));
    if (!list && (m_nodes.sensorWidth || m_nodes.sensorHeight || m_nodes.colorFilter)) {
        list = OwnedList(AddList(info, {.name = "Camera",
                                        .position = kCameraInfoPosition,
                                        .doc = "This list contains features to obtain information about the device"}));
    }
    if (list) {
        FillInfoList(list);
        SetInfoList(list.Release());
    }
} catch (const GenICam::GenericException& exception) {
    throw EInternalError(ReplaceXMLReservedChars(exception.GetDescription()));
} catch (const Ekq&) {
    LogCurrentFailure(Logger(), kCreateInfo, kExceptionOccurred);
    throw;
}

void CRedHERONFunc::FillInfoList(ComponentRef list) {
    std::vector<HeadFeature> features = CreateHeadFeatures(list, NodeMap(), m_nodes, Logger());
    const ComponentRef colorMode = AddEnum(list, {.name = "SensorColorMode",
                                                  .flags = ReadOnlyFixed,
                                                  .choices = kColorModes,
                                                  .doc = "The color mode of the sensor of the device"});
    m_sensorColorPattern = AddEnum(list, {.name = "SensorColorPattern",
                                          .flags = ReadOnlyFixed,
                                          .choices = kColorPatterns,
                                          .doc = "The sensor color pattern of the sensor of the device"});
    GenICamAdapter::SetFeatureDocumentation(m_sensorColorPattern, m_nodes.colorFilter);
    features.insert(features.end(), {{colorMode}, {m_sensorColorPattern}});  // no node has these values as they are
    if (SensorHeadCount() > 1) {
        for (const HeadFeature& feature : features) {
            feature.property.SetValueCount(m_snapshots.size()).ChangeFlags(true, ValueList);
        }
    }

    const CLockScope lock(m_requestDataLock);
    for (int head = 0; head < SensorHeadCount(); ++head) {
        SetIntegerNodeIfWritable(m_nodes.sensorSelector, head);
        for (const HeadFeature& feature : features) {
            feature.CopyValue(head);
        }
        colorMode.WriteInt(ColorModeOf(m_nodes.sensorColorMode), head);
        const int32_t pattern = ColorPatternOf(*StandardFeatures().pixelFormat);
        m_sensorColorPattern.WriteInt(pattern, head);
        if (pattern != kUnknownColorPattern) {
            m_bayerParity = static_cast<TBayerParity>(pattern);
        }
    }
    Select(m_nodes.sensorSelector, 0);  // "Base" starts from the first head's values
    AddInt(list, {.name = "ClientConnectionState",
                  .flags = ReadOnlyFixed,
                  .value = 1,
                  .visibility = Visibility::Expert,
                  .doc = "An integer property providing information about the current connection state of a remote "
                         "client"});
}

}  // namespace kq
