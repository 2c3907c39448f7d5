#include "redheron/standard/RedHERONStandardFunc.h"

#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

using Block = SensorSettingsBlock;
using Auto = AutoControlSettings;
using GenApi::IsReadable;

/// The entries of the camera's ExposureMode, by TCameraExposeMode.
constexpr const char* kExposureModes[] = {"Timed", "kqOverlapped", "Off"};

void ReadAutoLimits(ComponentRef parameters, Block& settings) {
    settings.gainLowerLimit_dB = parameters.ChildAt(AutoControlEntry::GainLowerLimit).ReadDouble();
    settings.gainUpperLimit_dB = parameters.ChildAt(AutoControlEntry::GainUpperLimit).ReadDouble();
    settings.exposeLowerLimit_us = parameters.ChildAt(AutoControlEntry::ExposeLowerLimit).ReadInt();
    settings.exposeUpperLimit_us = parameters.ChildAt(AutoControlEntry::ExposeUpperLimit).ReadInt();
}

void WriteExposureMode(const GenApi::CEnumerationPtr& node, const CGigEFuncBase::CData& data) {
    if (ExposesByTriggerWidth(data.settings.triggerMode)) {
        SetTextIfWritable(node, "TriggerWidth");
    } else if (data.exposeMode >= 0 && data.exposeMode < std::ssize(kExposureModes)) {
        SetTextIfWritable(node, kExposureModes[data.exposeMode]);
    }
}

}  // namespace

void CRedHERONStandardFunc::Construct() try {
    using enum CameraEntry;
    CreateBase("Camera", false);
    CreateConnector(Driver().Templates().setting, "Connector", 1);
    CreateCustomInfoElements();
    if (!IO().lineNames.empty()) {
        CreateIOSubSystem();
    }
    AttachCameraHandler(
        {ExposeMode, BinningMode, PartialScanMode, TriggerMode, TriggerInterface, TriggerSource, FrameDelay});
    SetTextIfWritable(Nodes().alcAdjustMode, "On");
    SetTextIfWritable(Nodes().tapCalibration, "Auto");
    StartPostProcessThread();
} catch (const GenICam::GenericException& exception) {
    ThrowSetUpFailure(exception, "kq::CRedHERONStandardFunc::Construct");
}

void CRedHERONStandardFunc::OfferDeviceAutoControl(ComponentRef camera) {
    camera.ChildAt(CameraEntry::AutoControlMode)
        .AddDictEntry("DeviceSpecific", AutoControlMode::DeviceSpecific)
        .WriteInt(AutoControlMode::DeviceSpecific);
}

void CRedHERONStandardFunc::RefreshSettingCustom(ComponentRef camera) {
    if (IsReadable(Nodes().gainAuto) &&
        camera.ChildAt(CameraEntry::AutoControlMode).ReadEnum<AutoControlMode>() == AutoControlMode::DeviceSpecific) {
        const bool isOn = Nodes().gainAuto->ToString() == "Continuous";
        if (const ComponentRef property = camera.ChildAt(CameraEntry::AutoGainControl); property.ReadBool() != isOn) {
            property.WriteInt(isOn);
        }
    }
}

void CRedHERONStandardFunc::ReadRequestSettings(CProcHead& request) {
    const ComponentRef camera = CameraListOf(request.Setting());
    CData& data = ReadCommonSettings(request);
    Block& settings = data.settings;
    const TransferFormat transfer = ChooseTransferFormat(request, camera.ChildAt(CameraEntry::PixelFormat));
    settings.pixelFormat = transfer.format;
    settings.bayerParity = transfer.parity;
    settings.partialScanMode = ReadIntOr(camera.ChildAt(CameraEntry::PartialScanMode), kNoEntry);
    settings.sharpness = ReadIntOr(camera.ChildAt(CameraEntry::Sharpness), 0);
    settings.frameRate_Hz = ReadDoubleOr(camera.ChildAt(CameraEntry::FrameRate), 0.0);
    PrepareAutoControl(request, transfer.format);
    if (Nodes().HasAutoLimits() && data.autoControl.mode != AutoControlMode::Standard) {
        ReadAutoLimits(camera.ChildAt(CameraEntry::AutoControlParameters), settings);
    }
    if (const ComponentRef controls = camera.ChildAt(CameraEntry::TriggerControls)) {
        ReadTriggerControls(controls, settings);
    }
}

CRedHERONStandardFunc::TransferFormat CRedHERONStandardFunc::ChooseTransferFormat(CProcHead& request,
                                                                                  ComponentRef property) const {
    // On a colour camera even an explicit "Mono8" means the mosaic; stored settings rely on that.
    if (const auto wanted = property.ReadEnum<TBufferPixelFormat>(); wanted != ibpfAuto) {
        return {wanted, DeviceBayerParity()};
    }
    std::vector<TBufferPixelFormat> offered;
    std::ranges::transform(DevicePixelFormats(), std::back_inserter(offered), GigEPixelFormatToImageBufferPixelFormat);
    request.RestrictAcceptedFormats(offered);

    const GenApi::CEnumerationPtr& node = StandardFeatures().pixelFormat;
    const FormatNegotiation& formats = request.formats;
    if (GenApi::IsWritable(node)) {
        if (formats.destination == ibpfAuto || formats.destination == ibpfRaw) {
            if (property.IsIntValueAcceptable(ibpfMono8)) {
                return {ibpfMono8, DeviceBayerParity()};
            }
            if (property.IsIntValueAcceptable(ibpfRGB888Packed)) {
                return {ibpfRGB888Packed, bmpUndefined};
            }
        } else if (!formats.accepted.empty()) {
            const TBufferPixelFormat best = formats.accepted.front();
            const bool isTrueMono =
                FindPixelFormat(best)->ChannelCount() == 1 &&
                DevicePixelFormats().contains(ImageBufferPixelFormatToGigEPixelFormat(best, bmpUndefined));
            return {best, isTrueMono ? bmpUndefined : DeviceBayerParity()};
        }
    }
    const auto current = static_cast<uint32_t>(node->GetIntValue());
    return {GigEPixelFormatToImageBufferPixelFormat(current), GetBayerParityFromGigEPixelFormat(current)};
}

void CRedHERONStandardFunc::ReadTriggerControls(ComponentRef controls, Block& settings) const {
    constexpr size_t kMostTriggers = 15;
    for (const ComponentRef list : controls.Children()) {
        TriggerSelectorSettings& control = settings.triggerControls.emplace_back(ReadTriggerControl(list));
        if (settings.triggerInterface != ctiAdvanced && !IsFrameStart(control.selector)) {
            control.mode = 0;  // a trigger that the client cannot see must not hold frames back
        }
        if (settings.triggerControls.size() == kMostTriggers) {
            break;
        }
    }
}

bool CRedHERONStandardFunc::IsSettingEqualCustom(const CData& data, const SettingChanges& changes,
                                                 const CProcHead& /*request*/) {
    const Auto& control = data.autoControl;
    if (changes.In(&Auto::on)) {
        return false;
    }
    if (!control.on.gain && !control.on.expose) {
        return true;
    }
    const bool parametersChanged =
        changes.In(&Auto::desiredValue) || changes.In(&Auto::speed) || changes.In(&Auto::delayImages);
    return !changes.In(&Auto::mode) && !(control.mode == AutoControlMode::DeviceSpecific && parametersChanged);
}

void CRedHERONStandardFunc::UpdateSensorCustom(const CData& data, const SettingChanges& changes,
                                               const CProcHead& /*request*/) {
    const RedHERONFeatureNodes& nodes = Nodes();
    const Block& settings = data.settings;
    WriteAutoSwitches(data, changes);
    if (data.autoControl.mode == AutoControlMode::DeviceSpecific) {
        WriteAutoParameters(data, changes);
    }
    if (changes.In(&Block::partialScanMode)) {
        SetEntryIfKnown(nodes.partialScan, settings.partialScanMode);
    }
    if (FeaturesList().ChildAt(CameraEntry::Sharpness) && changes.In(&Block::sharpness)) {
        SetIntegerNodeIfWritable(nodes.sharpnessMode, settings.sharpness != 0 ? 1 : 0);
        SetIfWritable(nodes.sharpness, settings.sharpness);
    }
    if (changes.InTriggerOrExposeMode()) {
        WriteExposureMode(nodes.exposureMode, data);
    }
    if (FeaturesList().ChildAt(CameraEntry::PixelClock) && changes.In(&Block::pixelClock_KHz)) {
        SetIntegerNodeIfWritable(nodes.pixelClock, settings.pixelClock_KHz);
    }
    if (changes.In(&Block::pixelFormat) || changes.In(&Block::bayerParity)) {
        SetIntegerNodeIfWritable(StandardFeatures().pixelFormat,
                                 ImageBufferPixelFormatToGigEPixelFormat(settings.pixelFormat, settings.bayerParity));
    }
    for (size_t index = 0; index < settings.triggerControls.size(); ++index) {
        const TriggerSelectorSettings& control = settings.triggerControls[index];
        if (changes.InTriggerControl(index) || (IsFrameStart(control.selector) && changes.InTriggerOrExposeMode())) {
            WriteTriggerControl(control);
        }
    }
    if (changes.In(&Block::frameRate_Hz)) {
        SetIfWritable(nodes.frameRate, settings.frameRate_Hz);
    }
}

void CRedHERONStandardFunc::WriteAutoSwitches(const CData& data, const SettingChanges& changes) const {
    // Answers whether the switch was written.
    const auto update = [&](const GenApi::CEnumerationPtr& node, bool AutoControlSwitches::*which) {
        const bool isOn = data.autoControl.on.*which;
        if (!node || (!changes.In(&Auto::mode) && changes.Last()->autoControl.on.*which == isOn)) {
            return false;
        }
        const bool runsInCamera = isOn && data.autoControl.mode == AutoControlMode::DeviceSpecific;
        SetTextIfWritable(node, runsInCamera ? "Continuous" : "Off");
        return true;
    };
    if (update(Nodes().gainAuto, &AutoControlSwitches::gain) && !data.autoControl.on.gain) {
        WriteGains(data);  // over what the camera's controller has left
    }
    update(Nodes().exposureAuto, &AutoControlSwitches::expose);
}

void CRedHERONStandardFunc::WriteAutoParameters(const CData& data, const SettingChanges& changes) const {
    const RedHERONFeatureNodes& nodes = Nodes();
    // In the other mode none of these reaches the camera.
    const auto changed = [&](auto field) { return changes.In(&Auto::mode) || changes.In(field); };
    if (changed(&Auto::desiredValue)) {
        WriteDesiredGreyValue(data);
    }
    if (changed(&Auto::speed)) {
        SetIntegerNodeIfWritable(nodes.exposureAutoSpeed, static_cast<int64_t>(data.autoControl.speed));
        SetIntegerNodeIfWritable(nodes.gainAutoSpeed, static_cast<int64_t>(data.autoControl.speed));
    }
    if (changed(&Auto::delayImages)) {
        SetWithinLimits(nodes.exposureAutoDelay, data.autoControl.delayImages);
        SetWithinLimits(nodes.gainAutoDelay, data.autoControl.delayImages);
    }
    const auto writeLimit = [&](const GenApi::CFloatPtr& node, auto field) {
        if (nodes.HasAutoLimits() && changed(field)) {
            SetWithinLimits(node, data.settings.*field);
        }
    };
    writeLimit(nodes.exposureAutoLowerLimit, &Block::exposeLowerLimit_us);
    writeLimit(nodes.exposureAutoUpperLimit, &Block::exposeUpperLimit_us);
    writeLimit(nodes.gainAutoLowerLimit, &Block::gainLowerLimit_dB);
    writeLimit(nodes.gainAutoUpperLimit, &Block::gainUpperLimit_dB);
}

void CRedHERONStandardFunc::WriteDesiredGreyValue(const CData& data) const {
    constexpr double kLevelsPerPercent = 2.56;
    const double grey = data.autoControl.desiredValue;
    if (IsReadable(Nodes().alcAdjust)) {
        SetWithinLimits(Nodes().alcAdjust, ToInt32(grey));
    } else if (IsReadable(Nodes().autoAverageGrey)) {
        const int extraBits = std::max(CImageLayout2D::GetChannelBitDepth(data.settings.pixelFormat) - 8, 0);
        SetIfWritable(Nodes().autoAverageGrey, ToInt32(grey / kLevelsPerPercent) >> extraBits);
    }
}

}  // namespace kq
