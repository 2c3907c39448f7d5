#include "redheron/p/RedHERONPFunc.h"

#include "gige/Failures.h"
#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

using GenApi::IsReadable;

// The -P's firmware fixes these numbers. Its activations and its other exposure modes have the values of
// TCameraTriggerMode and TCameraExposeMode.
constexpr int64_t kTriggerWidthExposure = 3;
constexpr int64_t kHRTCSource = 4;

/// The values of "TriggerSource".
enum class TriggerInput { First, Second, RTCtrl };

int32_t ActivationFor(int32_t triggerMode) {
    return triggerMode == ctmOnHighExpose  ? ctmOnRisingEdge
           : triggerMode == ctmOnLowExpose ? ctmOnFallingEdge
                                           : triggerMode;
}

/// `setting` is any entry of a setting.
ComponentRef VideoChannelOf(ComponentRef setting) {
    return setting.EntryAt(kConnectorPosition).ChildAt(ConnectorEntry::VideoChannel);
}

}  // namespace

CRedHERONPFunc::CRedHERONPFunc(CDriver& driver) : CRedHERONFunc(driver), m_locks(NodeMap()), m_fileNodes(NodeMap()) {
    try {
        SetIntegerNodeIfWritable(Nodes().sensorSelector, 0);
        CreateBase("Camera", IsGreyFINCH());
        CreateConnector(Driver().Templates().setting, "Connector", SensorHeadCount());
        CreateCustomInfoElements();
        CreateIOSubSystem();
        AttachChangeCallbacks();
        StartPostProcessThread();
    } catch (const GenICam::GenericException& exception) {
        ThrowSetUpFailure(exception, kConstructor);
    }
}

void CRedHERONPFunc::CreateBaseCustom(ComponentRef camera) {
    RegisterOffset_pcProperty(camera);
    if (const GenApi::CEnumerationPtr& clock = Nodes().pixelClock) {
        const uint32_t flags = AccessFlags(!IsAcquisitionAndTriggerControlsSectionLocked() && IsWritable(clock));
        RefreshPixelClockDictionary(
            RegisterPixelClockProperty(camera, clock, flags).ChangeFlags(IsGreyFINCH(), ComponentFlag::HasDefault));
    } else {
        WarnUnsupported("kq::CRedHERONPFunc::CreateBaseCustom", "PixelClock_KHz");
    }
    RegisterTriggerFeatures(camera, /*modesFromActivation=*/true, IsGreyFINCH());
    if (const ComponentRef source = camera.ChildAt(CameraEntry::TriggerSource); source && HasHRTC()) {
        source.AddDictEntry("RTCtrl", TriggerInput::RTCtrl);
    }
}

void CRedHERONPFunc::AttachChangeCallbacks() {
    using enum CameraEntry;
    AttachCameraHandler({ExposeMode, TriggerMode, TriggerInterface, TriggerSource, FrameDelay});
    if (SensorHeadCount() > 1 && ConnectorChangedMethod()) {
        VideoChannelOf(FeaturesList()).AttachCallback(ConnectorChangedMethod());
    }
}

void CRedHERONPFunc::RefreshSettingCustom(ComponentRef camera) {
    bool exposesByWidth = false;
    if (const ComponentRef property = camera.ChildAt(CameraEntry::ExposeMode);
        property && IsReadable(Nodes().exposureMode)) {
        const int32_t mode = ToInt32(Nodes().exposureMode->GetIntValue());
        exposesByWidth = mode == kTriggerWidthExposure;
        AdoptValue(property, exposesByWidth ? cemStandard : mode);
    }
    if (IsReadable(Nodes().triggerSelector) && camera.ChildAt(CameraEntry::TriggerMode) &&
        camera.ChildAt(CameraEntry::TriggerControls)) {
        AdoptFrameTrigger(camera, exposesByWidth);
    }
}

void CRedHERONPFunc::AdoptFrameTrigger(ComponentRef camera, bool exposesByWidth) const try {
    const RedHERONFeatureNodes& nodes = Nodes();
    nodes.triggerSelector->FromString("FrameStart");
    const bool rising = nodes.triggerActivation->ToString() == "RisingEdge";
    const TCameraTriggerMode triggered =
        exposesByWidth ? (rising ? ctmOnHighExpose : ctmOnLowExpose) : (rising ? ctmOnRisingEdge : ctmOnFallingEdge);
    AdoptValue(camera.ChildAt(CameraEntry::TriggerMode),
               nodes.triggerMode->ToString() == "Off" ? ctmContinuous : triggered);
    if (const ComponentRef property = camera.ChildAt(CameraEntry::TriggerSource)) {
        const std::string source = nodes.triggerSource->ToString();
        AdoptValue(property, source == "HRTC"    ? TriggerInput::RTCtrl
                             : source == "Line3" ? TriggerInput::Second
                                                 : TriggerInput::First);
    }
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CRedHERONPFunc::RefreshSettingCustom");
}

int CRedHERONPFunc::CamPropHandler(ComponentRef changed) {
    constexpr const char* kFunction = "kq::CRedHERONPFunc::CamPropHandler";
    try {
        const ComponentRef camera = CameraListAround(changed);
        const int32_t mode = camera.ChildAt(CameraEntry::TriggerMode).ReadInt();
        // A free run listens to no input: a source that the frame trigger lacks is refused only with a mode that needs
        // it.
        if (const ComponentRef frameStart = UpdateTriggerInterface(camera); frameStart && mode != ctmContinuous) {
            frameStart.ChildAt(TriggerControlEntry::Activation).WriteInt64(ActivationFor(mode));
            const ComponentRef source = frameStart.ChildAt(TriggerControlEntry::Source);
            if (camera.ChildAt(CameraEntry::TriggerSource).ReadEnum<TriggerInput>() == TriggerInput::RTCtrl) {
                source.WriteInt64(kHRTCSource);
            } else if (const IOLineInfo* pLine = FindTriggerLine(camera, kFunction)) {
                source.WriteString(pLine->name);
            }
        }
        UpdateExposureVisibility(camera);
        return errNone;
    } catch (const Ekq&) {
        return LogCurrentFailure(Logger(), kFunction, {.after = "!"});
    }
}

RawFormat CRedHERONPFunc::GetRawFormat(ComponentRef setting) {
    if (!GenApi::IsWritable(StandardFeatures().pixelFormat) || !SensorColorPattern()) {
        return GetRawFormatFromGigEPixelFormat();
    }
    const int32_t pattern = SensorColorPattern().ReadInt(VideoChannelOf(setting).ReadInt());
    return pattern == kUnknownColorPattern ? RawFormat::Mono : RawFormat::Bayer;
}

void CRedHERONPFunc::ReadRequestSettings(CProcHead& request) {
    CData& data = ReadCommonSettings(request);
    SensorSettingsBlock& settings = data.settings;
    data.sensorHead = VideoChannelOf(request.Setting()).ReadInt();
    data.exposeMode = std::max<int32_t>(data.exposeMode, cemStandard);  // for a camera that offers no choice
    settings.pixelFormat = ibpfMono8;
    settings.bayerParity =
        GigEVision::GetBayerPhaseFromPixelFormat(static_cast<uint32_t>(StandardFeatures().pixelFormat->GetIntValue()));
    PrepareAutoControl(request, ibpfMono8);

    // Only one trigger reaches the camera: the one that the simple properties fill, or else the first.
    const ComponentRef camera = CameraListOf(request.Setting());
    if (const ComponentRef controls = camera.ChildAt(CameraEntry::TriggerControls); controls && controls.FirstChild()) {
        const ComponentRef simple = settings.triggerInterface == ctiStandard ? FrameStartOf(camera) : ComponentRef();
        settings.triggerControls = {ReadTriggerControl(simple ? simple : controls.FirstChild())};
    }
}

void CRedHERONPFunc::UpdateSensorCustom(const CData& data, const SettingChanges& changes,
                                        const CProcHead& /*request*/) {
    const SensorSettingsBlock& settings = data.settings;
    if (changes.In(&SensorSettingsBlock::pixelClock_KHz)) {
        SetIntegerNodeIfWritable(Nodes().pixelClock, settings.pixelClock_KHz);
    }
    if (changes.InTriggerOrExposeMode()) {
        SetIntegerNodeIfWritable(Nodes().exposureMode,
                                 ExposesByTriggerWidth(settings.triggerMode) ? kTriggerWidthExposure : data.exposeMode);
        for (const TriggerSelectorSettings& control : settings.triggerControls) {
            WriteTriggerControl(control);
        }
    }
}

int CRedHERONPFunc::UseFileStore(const MethodCall& call, const char* function,
                                 const std::function<int(const FileStoreCall&)>& operation) {
    const std::lock_guard lock(m_fileStoreLock);
    return operation(FileStoreCall(m_fileNodes, Adapter(), {call.method, Logger(), function}));
}

int CRedHERONPFunc::OnDoFileDownload(const MethodCall& call) {
    return UseFileStore(call, "kq::CRedHERONPFunc::OnDoFileDownload", &FileStoreCall::Download);
}

int CRedHERONPFunc::OnDoFileUpload(const MethodCall& call) {
    return UseFileStore(call, "kq::CRedHERONPFunc::OnDoFileUpload", &FileStoreCall::Upload);
}

int CRedHERONPFunc::OnDoFileInstall(const MethodCall& call) {
    return UseFileStore(call, "kq::CRedHERONPFunc::OnDoFileInstall", &FileStoreCall::Install);
}

int CRedHERONPFunc::OnDoFileExecute(const MethodCall& call) {
    return UseFileStore(call, "kq::CRedHERONPFunc::OnDoFileExecute", &FileStoreCall::Execute);
}

int CRedHERONPFunc::OnDoFirmwareUpdate(const MethodCall& call) {
    return UseFileStore(call, "kq::CRedHERONPFunc::OnDoFirmwareUpdate", [this](const FileStoreCall& store) {
        return store.UpdateFirmware([this](GenApi::ICommand& reset) {
            EnableErrorListener(false);  // for good: the client opens the new firmware afresh
            reset.Execute();
            return WaitForDeviceAfterReset();
        });
    });
}

}  // namespace kq
