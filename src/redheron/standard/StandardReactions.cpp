// CRedHERONStandardFunc: keeps a setting's "Camera" list consistent while a client changes it.

#include "gige/Failures.h"
#include "redheron/standard/RedHERONStandardFunc.h"

namespace kq {
namespace {

constexpr struct {
    TCameraTriggerMode mode;
    const char* activation;
} kActivations[] = {
    {ctmOnLowLevel, "LevelLow"},
    {ctmOnHighLevel, "LevelHigh"},
    {ctmOnFallingEdge, "FallingEdge"},
    {ctmOnRisingEdge, "RisingEdge"},
    {ctmOnAnyEdge, "AnyEdge"},
    // A camera without levels exposes from the edge on.
    {ctmOnHighExpose, "LevelHigh"},
    {ctmOnHighExpose, "RisingEdge"},
    {ctmOnLowExpose, "LevelLow"},
    {ctmOnLowExpose, "FallingEdge"},
};

void WriteActivation(ComponentRef activation, int32_t mode) {
    for (const auto& row : kActivations) {
        if (row.mode == mode && (!ExposesByTriggerWidth(mode) || activation.IsStringValueAcceptable(row.activation))) {
            activation.WriteString(row.activation);
            return;
        }
    }
}

/// The camera's controllers take no parameters from the client, and would refuse that speed with every request.
void WithdrawUserSpeed(ComponentRef speed) {
    if (speed.IsIntValueAcceptable(ControllerSpeed::User)) {
        speed.RemoveDictEntry("User");
    }
    if (speed.ReadEnum<ControllerSpeed>() == ControllerSpeed::User) {
        speed.WriteInt(ControllerSpeed::Fast);
    }
}

}  // namespace

int CRedHERONStandardFunc::CamPropHandler(ComponentRef changed) {
    constexpr const char* kFunction = "kq::CRedHERONStandardFunc::CamPropHandler";
    try {
        const ComponentRef camera = CameraListAround(changed);
        const int32_t mode = camera.ChildAt(CameraEntry::TriggerMode).ReadInt();
        // A free run listens to no input: a source that the frame trigger lacks is refused only with a mode that needs
        // it.
        if (const ComponentRef frameStart = UpdateTriggerInterface(camera); frameStart && mode != ctmContinuous) {
            if (const IOLineInfo* pLine = FindTriggerLine(camera, kFunction)) {
                WriteTriggerSourceValue(frameStart.ChildAt(TriggerControlEntry::Source), *pLine);
            }
            WriteActivation(frameStart.ChildAt(TriggerControlEntry::Activation), mode);
        }
        UpdateExposureVisibility(camera);
        UpdateTriggerPropertyFlags(camera);
        return errNone;
    } catch (const Ekq&) {
        return LogCurrentFailure(Logger(), kFunction, {.after = "!"});
    }
}

AutoControlSwitches CRedHERONStandardFunc::OnAutoControlParameterChangedCustom(ComponentRef feature,
                                                                               ComponentRef /*gain*/,
                                                                               ComponentRef /*expose*/) {
    using Entry = AutoControlEntry;
    const RedHERONFeatureNodes& nodes = Nodes();
    const ComponentRef camera = feature.GetParent();
    const AutoControlSwitches on{.gain = camera.ChildAt(CameraEntry::AutoGainControl).ReadBool(),
                                 .expose = camera.ChildAt(CameraEntry::AutoExposeControl).ReadBool()};
    const ComponentRef parameters = camera.ChildAt(CameraEntry::AutoControlParameters).SetVisible(on.gain || on.expose);
    WithdrawUserSpeed(parameters.ChildAt(Entry::ControllerSpeed));
    const bool limitsGain = nodes.HasAutoLimits() && on.gain;
    const bool limitsExposure = nodes.HasAutoLimits() && on.expose && IsExposureTimed(camera);
    const std::pair<Entry, bool> visibilities[] = {
        {Entry::AoiMode, false},
        {Entry::Aoi, false},
        {Entry::ControllerSpeed, nodes.gainAutoSpeed || nodes.exposureAutoSpeed},
        {Entry::ControllerDelay, nodes.gainAutoDelay || nodes.exposureAutoDelay},
        {Entry::ControllerParameter, false},
        {Entry::GainLowerLimit, limitsGain},
        {Entry::GainUpperLimit, limitsGain},
        {Entry::ExposeLowerLimit, limitsExposure},
        {Entry::ExposeUpperLimit, limitsExposure},
    };
    for (const auto& [entry, visible] : visibilities) {
        parameters.ChildAt(entry).SetVisible(visible);
    }
    if (!nodes.gainAutoLowerLimit) {
        parameters.ChildAt(Entry::GainLowerLimit).SetWritable(false);
    }
    return on;
}

}  // namespace kq
