// CGigEFunc: its entries in the property tree.

#include "genicam/GenICamHelpers.h"
#include "gige/Failures.h"
#include "gige/GigEFunc.h"
#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

using Entry = GigESystemEntry;

constexpr const char* kRawFormatFunction = "kq::CGigEFunc::GetRawFormatFromGigEPixelFormat";

constexpr IntSpec kSystemNumbers[] = {
    {.name = "FeaturePollingInterval_ms",
     .position = Entry::FeaturePollingInterval,
     .format = "%d ms",
     .min = 5,
     .max = INT32_MAX,
     .value = 200,
     .visibility = Visibility::Guru,
     .doc = "This parameter defines the polling interval(in milli-seconds) the application will use to update features "
            "that define a recommended polling interval"},
    {.name = "MethodPollingInterval_ms",
     .position = Entry::MethodPollingInterval,
     .format = "%d ms",
     .min = 5,
     .value = 100,
     .visibility = Visibility::Guru,
     .doc = "When executing a command on the device, this parameter defines the polling interval(in milli-seconds) the "
            "application will use to check if the command execution has finished"},
    {.name = "MethodPollingMaxRetryCount",
     .position = Entry::MethodPollingMaxRetryCount,
     .min = 0,
     .max = INT32_MAX,
     .value = 5,
     .visibility = Visibility::Guru,
     .doc = "When executing a command on the device, this parameter multiplied by 'MethodPollingInterval_ms' defines "
            "the max. command execution time. When this time elapses and the device does not inform the application, "
            "that the command execution takes additional time to complete, the command execution is assumed to have "
            "failed"},
    {.name = "AcquisitionIdleTimeMax_ms",
     .position = Entry::AcquisitionIdleTimeMax,
     .format = "%d ms",
     .min = 0,
     .max = INT32_MAX,
     .step = 150,
     .value = 150,
     .visibility = Visibility::Guru,
     .doc = "Defines the max. time in ms until the acquisiton engine will stop the streaming automatically if no more "
            "buffer are available to capture data into"},
};

}  // namespace

void CGigEFunc::CreateDeviceFeatures(ComponentRef cameraList) try {
    CreateCustomSettingElements(cameraList);
    CreateCustomSystemElements();
    Driver().UpdateInfoFlags();
    m_pixelFormatCallback =
        m_standardFeatures.pixelFormat->RegisterCallback([this](GenApi::INode*) { OnPixelFormatNodeChanged(); });
} catch (const GenICam::GenericException& exception) {
    throw EInternalError(ReplaceXMLReservedChars(exception.GetDescription()));
}

void CGigEFunc::OnPixelFormatNodeChanged() const try {
    Driver().UpdateInfoFlags();
} catch (const Ekq&) {  // the write that caused it has succeeded
    LogCurrentFailure(Logger(), "kq::CGigEFunc::OnPixelFormatNodeChanged");
}

void CGigEFunc::CreateCustomSystemElements() {
    const ComponentRef system = Driver().Templates().system;
    CreatePollingFeatures(system);
    m_codeGenerator.emplace(system, Entry::CodeGeneration, Device().Entry(DeviceEntry::InterfaceLayout), NodeMap(),
                            Logger(), [this](CodeGenerationContext& context) { GenerateCodeForLists(context); });
    OnFeaturePollingParamsChanged();
}

void CGigEFunc::CreatePollingFeatures(ComponentRef systemTemplate) {
    AddEnum(systemTemplate,
            {.name = "FeaturePollingEnable",
             .position = Entry::FeaturePollingEnable,
             .choices = kOffOn,
             .value = true,
             .visibility = Visibility::Guru,
             .doc = "When this feature is active, features that define a recommended polling interval will "
                    "automatically be updated with a period defined by 'FeaturePollingInterval_ms'."});
    for (const IntSpec& spec : kSystemNumbers) {
        AddInt(systemTemplate, spec);
    }

    const ComponentRef callbacks = Driver().Templates().callbacks;
    const ComponentRef featureHandler = AddMethod<&CGigEFunc::OnFeaturePollingParamsChanged>(
        callbacks, *this, {.name = "RedHERONFeaturePollingParamsChanged@i"});
    const ComponentRef methodHandler = AddMethod<&CGigEFunc::OnMethodPollingParamsChanged>(
        callbacks, *this, {.name = "RedHERONMethodPollingParamsChanged@i"});
    systemTemplate.ChildAt(Entry::FeaturePollingEnable).AttachCallback(featureHandler);
    systemTemplate.ChildAt(Entry::FeaturePollingInterval).AttachCallback(featureHandler);
    systemTemplate.ChildAt(Entry::MethodPollingInterval).AttachCallback(methodHandler);
    systemTemplate.ChildAt(Entry::MethodPollingMaxRetryCount).AttachCallback(methodHandler);
}

int CGigEFunc::OnFeaturePollingParamsChanged() try {
    const ComponentRef system = Driver().Lists().system;
    const bool enable = system.ChildAt(Entry::FeaturePollingEnable).ReadBool();
    const int32_t interval_ms = system.ChildAt(Entry::FeaturePollingInterval).SetVisible(enable).ReadInt();
    Adapter().EnablePollingThread(false, 0);
    Adapter().EnablePollingThread(enable, static_cast<uint32_t>(interval_ms));
    return errNone;
} catch (const Ekq&) {
    return LogCurrentFailure(Logger(), "kq::CGigEFunc::OnFeaturePollingParamsChanged", kExceptionOccurred);
}

int CGigEFunc::OnMethodPollingParamsChanged() try {
    const ComponentRef system = Driver().Lists().system;
    Adapter().SetMethodPolling(static_cast<uint32_t>(system.ChildAt(Entry::MethodPollingInterval).ReadInt()),
                               system.ChildAt(Entry::MethodPollingMaxRetryCount).ReadInt());
    return errNone;
} catch (const Ekq&) {
    return LogCurrentFailure(Logger(), "kq::CGigEFunc::OnMethodPollingParamsChanged", kExceptionOccurred);
}

int CGigEFunc::UpdateSystemSettings(ComponentRef systemList) try {
    m_acquisitionIdleTimeMax_ms = systemList.ChildAt(Entry::AcquisitionIdleTimeMax).ReadInt();
    return errNone;
} catch (const Ekq&) {
    return LogCurrentFailure(Logger(), "kq::CGigEFunc::UpdateSystemSettings");
}

void CGigEFunc::GenerateCodeForLists(CodeGenerationContext& context) {
    context.GenerateListCode(m_infoList, LocatorType::dltInfo);
    for (const Entry entry : {Entry::TransportLayer, Entry::GenTL}) {
        context.GenerateListCode(Driver().Lists().system.ChildAt(entry), LocatorType::dltSystemSettings);
    }
    AddCodeGenerationLists(context);
}

void CGigEFunc::CreateStreamLists(ComponentRef parent) {
    const CLockScope lock(m_lock);
    for (const auto& stream : m_streams) {
        stream->CreateStreamList(parent, Driver().Templates().callbacks);
    }
}

void CGigEFunc::CreateGenTLSystemList() {
    CreateStreamLists(AddList(
        Driver().Lists().system,
        {.name = "GenTL", .position = Entry::GenTL, .flags = ComponentFlag::ReadWrite | ComponentFlag::NotStored}));
}

void CGigEFunc::RegisterEnumPropertyFromNode(ComponentRef property, GenApi::IEnumeration* pNode, bool numericNames) {
    if (!GenApi::IsImplemented(pNode)) {
        return;
    }
    for (const std::string& name : pNode->GetSymbolics()) {
        const int64_t value = pNode->GetEntryByName(name)->GetValue();
        property.AddDictEntry64(numericNames ? std::to_string(value) : name, value);
    }
}

ComponentRef CGigEFunc::RegisterAcquisitionModeProperty(ComponentRef parent, IntOrEnum position) const {
    GenApi::IEnumeration* pMode = m_standardFeatures.acquisitionMode;
    if (!GenApi::IsImplemented(pMode)) {
        Logger().logWarning(
            "%s: WARNING: The AcquisitionMode feature is currently unsupported by this device. A firmware update will "
            "fix this.\n",
            "kq::CGigEFunc::RegisterAcquisitionModeProperty");
        return {};
    }
    const ComponentRef property =
        AddInt(parent, {.name = "AcquisitionMode",
                        .position = position,
                        .flags = GetComponentFlagsFromNode(*pMode) | ComponentFlag::FixedSize});
    RegisterEnumPropertyFromNode(property, pMode, false);
    return property.WriteInt(m_standardFeatures.continuous->GetValue());
}

RawFormat CGigEFunc::GetRawFormatFromGigEPixelFormat(uint32_t pixelFormat, const LogMsgWriter& logger) {
    if (GigEVision::IsBayerPixelFormat(pixelFormat)) {
        return RawFormat::Bayer;
    }
    if (GigEVision::IsYUVPixelFormat(pixelFormat)) {
        return RawFormat::YUV;
    }
    if (GigEVision::IsPlanarRGBPixelFormat(pixelFormat)) {
        return RawFormat::RGB;
    }
    if (GigEVision::IsMonochromeClass(pixelFormat)) {
        return RawFormat::Mono;
    }
    logger.logError("%s: Unhandled pixel format detected: 0x%x.\n", kRawFormatFunction, pixelFormat);
    return RawFormat::Unknown;
}

RawFormat CGigEFunc::GetRawFormatFromGigEPixelFormat() const try {
    return GetRawFormatFromGigEPixelFormat(static_cast<uint32_t>(m_standardFeatures.pixelFormat->GetIntValue()),
                                           Logger());
} catch (...) {
    LogCurrentFailure(Logger(), kRawFormatFunction, {"", "."});
    return RawFormat::Unknown;
}

}  // namespace kq
