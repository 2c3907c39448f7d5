#pragma once

#include <mutex>

#include "chain/AutoControlController.h"
#include "chain/DeviceFuncObj.h"

namespace kq {

enum class AutoControlMode { Standard, DeviceSpecific };  ///< the driver's controller, or the camera's own
enum class AutoControlAoiMode { Centered, Full, User };
enum class ControllerSpeed { Slow, Medium, Fast, User };

/// In "AutoControlParameters".
enum class AutoControlEntry {
    AoiMode,
    Aoi,
    DesiredAverageGreyValue,
    ControllerSpeed,
    ControllerDelay,
    ControllerParameter,
    GainLowerLimit,
    GainUpperLimit,
    ExposeLowerLimit,
    ExposeUpperLimit,
};

/// In "HDRControl", and in each of its knee points.
enum class HDREntry { Enable, Mode, KneePointCount, KneePoints };
enum class KneePointEntry { Exposure, ControlVoltage };
/// The "HDRMode" of the client's own knee points; the presets count from 0.
constexpr int32_t kHDRModeUser = 100;

/// Where the automatic control's features stand in the features list.
struct AutoControlPositions {
    IntOrEnum parameters = 0;
    IntOrEnum mode = 0;
    IntOrEnum gainSwitch = 0;
    IntOrEnum exposeSwitch = 0;
};

/// Which of the two values a controller has taken over from the client.
struct AutoControlSwitches {
    bool gain = false;
    bool expose = false;

    bool operator==(const AutoControlSwitches&) const = default;
};

/// The automatic control's part of a setting.
struct AutoControlSettings {
    AutoControlMode mode = AutoControlMode::Standard;
    AutoControlSwitches on;
    double desiredValue = 0.0;  ///< scaled to the bit depth of the transfer format
    AutoControlAoiMode aoiMode = AutoControlAoiMode::Centered;
    MeasuringArea aoi;
    ControllerParameters userParameters;
    int32_t delayImages = 0;
    ControllerSpeed speed = ControllerSpeed::Slow;
};

/// Base of the device elements of cameras: automatic gain and exposure in software, and the common HDR features.
/// The derived class calls all of it, and writes ControlledGain() and ControlledExposure() into the camera.
///
/// RunAutoControl() runs on the post-processing thread, which alone uses the controller. The controlled values are
/// shared with the threads that change properties and update the sensor, under m_controlLock.
class CCameraDeviceFuncObj : public CDeviceFuncObj {
public:
    class CCameraDeviceData : public CDeviceFuncData {
    public:
        AutoControlSettings autoControl;
    };

protected:
    using CDeviceFuncObj::CDeviceFuncObj;

    // While the driver is set up.

    /// The list that takes the features below. Its position finds the same list in every setting.
    void SetFeaturesList(ComponentRef list) { m_featuresList = list; }
    ComponentRef FeaturesList() const { return m_featuresList; }
    /// "Aoi" is derived from `aoiTemplate`.
    void RegisterAutoControlFeatures(const AutoControlPositions& positions, ComponentRef aoiTemplate);
    /// Copies the ranges of the device's two properties, of which either may be missing. `feature` is any entry of
    /// the features list.
    void UpdateAutoControlLimits(ComponentRef feature, ComponentRef gain, ComponentRef expose) const;
    /// `method` is to call OnAutoControlParameterChanged().
    void AttachAutoControlHandler(ComponentRef method) const;
    /// A failure is logged, and leaves the list as far as it got.
    void RegisterHDRFeatures(IntOrEnum position, int maxKneePoints, int presetCount, bool withUserMode);

    /// Hands gain and exposure over between client and controller, and shows what matters. `feature` is any entry of
    /// the features list of the setting that changed. Answers which of the two the client cannot set now.
    AutoControlSwitches OnAutoControlParameterChanged(ComponentRef feature, ComponentRef gain, ComponentRef expose);
    /// Fills the request's CCameraDeviceData from its setting.
    void PrepareAutoControl(CProcHead& request, TBufferPixelFormat transferFormat);
    /// For each delivered image. Acts only when the requests in flight have seen the last correction.
    void RunAutoControl(CProcHead& request, int requestCount);

    double ControlledGain() const;       ///< in dB
    int32_t ControlledExposure() const;  ///< in microseconds

    /// At the end of RegisterAutoControlFeatures().
    virtual void UpdateAutoControlFeatures(ComponentRef /*mode*/, ComponentRef /*gainSwitch*/,
                                           ComponentRef /*exposeSwitch*/) {}
    /// Fills the new "HDRControl" from the camera, before its change handler is attached.
    virtual void RegisterHDRFeaturesCustom(ComponentRef /*hdrControl*/) {}
    /// Takes the place of OnAutoControlParameterChanged() in every mode but the standard one.
    virtual AutoControlSwitches OnAutoControlParameterChangedCustom(ComponentRef /*feature*/, ComponentRef /*gain*/,
                                                                    ComponentRef /*expose*/) {
        return {};
    }

private:
    AutoControlSwitches ReadSwitches(ComponentRef feature) const;
    template <typename T>
    void HandOver(bool on, bool& wasOn, T& controlled, ComponentRef property);
    double CalculateAutoControlStep(const CProcHead& request, const AutoControlSettings& settings,
                                    ControllerSpeed speed);
    void ApplyCorrection(double factor, AutoControlSwitches on, ComponentRef parameters);
    int CameraDeviceHDRPropChanged(ComponentRef changed) const;

    ComponentRef m_featuresList;
    AutoControlPositions m_positions;
    CAutoControlController m_controller;
    uint32_t m_imageCounter = 0;

    mutable std::mutex m_controlLock;  // guards the members below; no property is touched under it
    AutoControlSwitches m_switches;    // as the change handler last saw them
    double m_controlledGain = 1.0;
    int32_t m_controlledExposure = 20000;
};

}  // namespace kq
