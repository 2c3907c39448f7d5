// CCameraDeviceFuncObj: automatic gain and exposure.

#include <algorithm>
#include <cmath>
#include <limits>

#include "chain/CameraDeviceFuncObj.h"
#include "driver/Driver.h"

namespace kq {
namespace {

using Entry = AutoControlEntry;

enum class ParameterEntry { Gain, IntegralTime, DerivativeTime };

constexpr Choice kModes[] = {{"Standard", AutoControlMode::Standard}};
constexpr Choice kAoiModes[] = {
    {"Centered", AutoControlAoiMode::Centered}, {"Full", AutoControlAoiMode::Full}, {"User", AutoControlAoiMode::User}};
constexpr Choice kSpeeds[] = {
    {"Slow", ControllerSpeed::Slow},
    {"Medium", ControllerSpeed::Medium},
    {"Fast", ControllerSpeed::Fast},
    {"User", ControllerSpeed::User},
};

/// By ControllerSpeed.
constexpr ControllerParameters kSpeedPresets[] = {{0.05, 6000, 0}, {0.5, 3200, 0}, {1.0, 850, 0}};

/// In the order of ParameterEntry.
constexpr DoubleSpec kUserParameters[] = {
    {.name = "ControllerGain", .min = 0, .max = 100, .step = 0.001, .value = 0.5},
    {.name = "IntegralTime_ms", .min = 0.0001, .max = 1000000, .step = 0.0001, .value = 850},
    {.name = "DerivativeTime_ms", .min = 0, .max = 10000, .step = 0.0001, .value = 0},
};

/// With steps this coarse, the controller keeps away from the shortest exposures.
constexpr int32_t kCoarseExposureStep = 25;
constexpr int32_t kCoarseExposureMinimum = 750;

template <typename T>
T Read(ComponentRef property, int index = 0) {
    if constexpr (std::is_integral_v<T>) {
        return property.ReadInt(index);
    } else {
        return property.ReadDouble(index);
    }
}

template <typename T>
void Write(ComponentRef property, T value, int index = 0) {
    if constexpr (std::is_integral_v<T>) {
        property.WriteInt(value, index);
    } else {
        property.WriteDouble(value, index);
    }
}

/// Unlike std::clamp it takes limits that a client has crossed; the upper one is tested first.
double Limit(double value, double lower, double upper) {
    return value > upper ? upper : std::max(value, lower);
}

template <typename T>
struct Range {
    T min;
    T max;
    T step;

    static Range Of(ComponentRef property) {
        const auto constant = [property](int index, T otherwise) {
            return property.HasValue(index) ? Read<T>(property, index) : otherwise;
        };
        return {constant(ValueIndex::Min, std::numeric_limits<T>::lowest()),
                constant(ValueIndex::Max, std::numeric_limits<T>::max()), constant(ValueIndex::Step, 1)};
    }

    /// Gives `property` this range, and the value in it that is nearest to `value`.
    void ApplyTo(ComponentRef property, T value) const {
        Write(property, max, ValueIndex::Max);
        Write(property, min, ValueIndex::Min);
        Write(property, step, ValueIndex::Step);
        Write(property, static_cast<T>(Limit(value, min, max)));
    }
};

void CreateParameters(ComponentRef list, ComponentRef aoiTemplate) {
    AddEnum(list, {.name = "AoiMode", .position = Entry::AoiMode, .choices = kAoiModes});
    list.CreateListFrom(aoiTemplate, "Aoi", Entry::Aoi);
    AddInt(list, {.name = "DesiredAverageGreyValue",
                  .position = Entry::DesiredAverageGreyValue,
                  .min = 0,
                  .max = 255,
                  .step = 1,
                  .value = 128,
                  .doc = "For multi-byte pixel formats, this will refer to the 8 MSBs"});
    AddEnum(list, {.name = "ControllerSpeed",
                   .position = Entry::ControllerSpeed,
                   .flags = ComponentFlag::ReadWriteFixed | ComponentFlag::HasDefault,
                   .choices = kSpeeds,
                   .value = ControllerSpeed::Fast});
    AddInt(list, {.name = "ControllerDelay_Images",
                  .position = Entry::ControllerDelay,
                  .min = 0,
                  .max = 10000000,
                  .step = 1,
                  .value = 1});
    const ComponentRef user = AddList(list, {.name = "ControllerParameter", .position = Entry::ControllerParameter});
    for (const DoubleSpec& spec : kUserParameters) {
        AddDouble(user, spec);
    }
    AddDouble(list, {.name = "GainLowerLimit_dB", .position = Entry::GainLowerLimit});
    AddDouble(list, {.name = "GainUpperLimit_dB", .position = Entry::GainUpperLimit});
    AddInt(list, {.name = "ExposeLowerLimit_us", .position = Entry::ExposeLowerLimit});
    AddInt(list, {.name = "ExposeUpperLimit_us", .position = Entry::ExposeUpperLimit});
}

void UpdateVisibility(ComponentRef parameters, AutoControlSwitches on) {
    parameters.SetVisible(on.gain || on.expose);
    for (const Entry entry :
         {Entry::ControllerSpeed, Entry::ControllerDelay, Entry::GainLowerLimit, Entry::GainUpperLimit,
          Entry::ExposeLowerLimit, Entry::ExposeUpperLimit, Entry::AoiMode}) {
        parameters.ChildAt(entry).SetVisible(true);
    }
    const auto speed = parameters.ChildAt(Entry::ControllerSpeed).ReadEnum<ControllerSpeed>();
    const auto aoiMode = parameters.ChildAt(Entry::AoiMode).ReadEnum<AutoControlAoiMode>();
    parameters.ChildAt(Entry::ControllerParameter).SetVisible(speed == ControllerSpeed::User);
    parameters.ChildAt(Entry::Aoi).SetVisible(aoiMode == AutoControlAoiMode::User);
}

MeasuringArea AreaToMeasure(const AutoControlSettings& settings, int32_t width, int32_t height) {
    switch (settings.aoiMode) {
    case AutoControlAoiMode::Centered:
        return {width / 2 - width / 8, height / 2 - height / 8, width / 4, height / 4};
    case AutoControlAoiMode::Full:
        return {0, 0, width, height};
    default:
        return settings.aoi;
    }
}

}  // namespace

void CCameraDeviceFuncObj::RegisterAutoControlFeatures(const AutoControlPositions& positions,
                                                       ComponentRef aoiTemplate) {
    const ComponentRef list = m_featuresList;
    CreateParameters(AddList(list, {.name = "AutoControlParameters",
                                    .position = positions.parameters,
                                    .flags = ComponentFlag::ReadWrite | ComponentFlag::Invisible}),
                     aoiTemplate);
    const auto mode = AddEnum(list, {.name = "AutoControlMode", .position = positions.mode, .choices = kModes});
    const auto gain = AddEnum(list, {.name = "AutoGainControl", .position = positions.gainSwitch, .choices = kOffOn});
    const auto expose =
        AddEnum(list, {.name = "AutoExposeControl", .position = positions.exposeSwitch, .choices = kOffOn});
    m_positions = positions;
    UpdateAutoControlFeatures(mode, gain, expose);
}

void CCameraDeviceFuncObj::UpdateAutoControlLimits(ComponentRef feature, ComponentRef gain, ComponentRef expose) const {
    const ComponentRef parameters = feature.EntryAt(m_positions.parameters);
    if (gain.IsValid()) {
        const auto range = Range<double>::Of(gain);
        range.ApplyTo(parameters.ChildAt(Entry::GainLowerLimit), 0.0);
        range.ApplyTo(parameters.ChildAt(Entry::GainUpperLimit), range.max);
    }
    if (expose.IsValid()) {
        const auto range = Range<int32_t>::Of(expose);
        Range<int32_t> lower = range;
        if (range.step >= kCoarseExposureStep) {
            lower.min = std::min(kCoarseExposureMinimum, range.max);
        }
        lower.ApplyTo(parameters.ChildAt(Entry::ExposeLowerLimit), std::max(range.min, 1));
        range.ApplyTo(parameters.ChildAt(Entry::ExposeUpperLimit), expose.ReadInt());
    }
}

void CCameraDeviceFuncObj::AttachAutoControlHandler(ComponentRef method) const {
    for (const IntOrEnum position : {m_positions.mode, m_positions.gainSwitch, m_positions.exposeSwitch}) {
        m_featuresList.ChildAt(position).AttachCallback(method);
    }
    for (const Entry entry : {Entry::AoiMode, Entry::ControllerSpeed}) {
        m_featuresList.ChildAt(m_positions.parameters).ChildAt(entry).AttachCallback(method);
    }
}

AutoControlSwitches CCameraDeviceFuncObj::ReadSwitches(ComponentRef feature) const {
    return {feature.EntryAt(m_positions.gainSwitch).ReadBool(), feature.EntryAt(m_positions.exposeSwitch).ReadBool()};
}

/// The controller starts from the client's value, and leaves its own behind.
template <typename T>
void CCameraDeviceFuncObj::HandOver(bool on, bool& wasOn, T& controlled, ComponentRef property) {
    const std::optional<T> clients = property.IsValid() ? std::optional(Read<T>(property)) : std::nullopt;
    std::unique_lock lock(m_controlLock);
    if (std::exchange(wasOn, on) == on || !clients) {
        return;
    }
    if (on) {
        controlled = *clients;
    } else if (const T reached = controlled; reached != *clients) {
        lock.unlock();
        const auto range = Range<T>::Of(property);  // it may have narrowed since the limits were copied
        Write(property, static_cast<T>(Limit(reached, range.min, range.max)));
    }
}

AutoControlSwitches CCameraDeviceFuncObj::OnAutoControlParameterChanged(ComponentRef feature, ComponentRef gain,
                                                                        ComponentRef expose) {
    if (feature.EntryAt(m_positions.mode).ReadEnum<AutoControlMode>() != AutoControlMode::Standard) {
        return OnAutoControlParameterChangedCustom(feature, gain, expose);
    }
    const ComponentRef parameters = feature.EntryAt(m_positions.parameters);
    if (const auto speed = parameters.ChildAt(Entry::ControllerSpeed);
        !speed.IsIntValueAcceptable(ControllerSpeed::User)) {
        speed.AddDictEntry("User", ControllerSpeed::User);  // the camera's own controllers have taken it away
    }
    const AutoControlSwitches on = ReadSwitches(feature);
    HandOver(on.gain, m_switches.gain, m_controlledGain, gain);
    HandOver(on.expose, m_switches.expose, m_controlledExposure, expose);
    UpdateVisibility(parameters, on);
    return on;
}

void CCameraDeviceFuncObj::PrepareAutoControl(CProcHead& request, TBufferPixelFormat transferFormat) {
    const ComponentRef feature = request.Setting().EntryAt(m_featuresList.Position()).FirstChild();
    const ComponentRef parameters = feature.EntryAt(m_positions.parameters);
    const ComponentRef aoi = parameters.ChildAt(Entry::Aoi);
    const ComponentRef user = parameters.ChildAt(Entry::ControllerParameter);
    GetData<CCameraDeviceData>(request.Number()).autoControl = {
        .mode = feature.EntryAt(m_positions.mode).ReadEnum<AutoControlMode>(),
        .on = ReadSwitches(feature),
        .desiredValue = std::ldexp(parameters.ChildAt(Entry::DesiredAverageGreyValue).ReadInt(),
                                   CImageLayout2D::GetChannelBitDepth(transferFormat) - 8),
        .aoiMode = parameters.ChildAt(Entry::AoiMode).ReadEnum<AutoControlAoiMode>(),
        .aoi = {aoi.ChildAt(AoiEntry::X).ReadInt(), aoi.ChildAt(AoiEntry::Y).ReadInt(),
                aoi.ChildAt(AoiEntry::W).ReadInt(), aoi.ChildAt(AoiEntry::H).ReadInt()},
        .userParameters = {user.ChildAt(ParameterEntry::Gain).ReadDouble(),
                           user.ChildAt(ParameterEntry::IntegralTime).ReadDouble(),
                           user.ChildAt(ParameterEntry::DerivativeTime).ReadDouble()},
        .delayImages = parameters.ChildAt(Entry::ControllerDelay).ReadInt(),
        .speed = parameters.ChildAt(Entry::ControllerSpeed).ReadEnum<ControllerSpeed>(),
    };
}

void CCameraDeviceFuncObj::RunAutoControl(CProcHead& request, int requestCount) {
    const ComponentRef feature = request.Setting().EntryAt(m_featuresList.Position()).FirstChild();
    if (feature.EntryAt(m_positions.mode).ReadEnum<AutoControlMode>() != AutoControlMode::Standard) {
        return;
    }
    const AutoControlSettings& settings = GetData<CCameraDeviceData>(request.Number()).autoControl;
    if (m_imageCounter++ % static_cast<uint32_t>(std::max(requestCount + settings.delayImages, 1)) != 0) {
        return;
    }
    const AutoControlSwitches on = ReadSwitches(feature);
    if ((on.gain || on.expose) && request.currentLayout != nullptr) {
        const ComponentRef parameters = feature.EntryAt(m_positions.parameters);
        const auto speed = parameters.ChildAt(Entry::ControllerSpeed).ReadEnum<ControllerSpeed>();
        ApplyCorrection(CalculateAutoControlStep(request, settings, speed), on, parameters);
    }
}

double CCameraDeviceFuncObj::CalculateAutoControlStep(const CProcHead& request, const AutoControlSettings& settings,
                                                      ControllerSpeed speed) {
    const auto preset = static_cast<size_t>(speed);
    m_controller.SetParameters(preset < std::size(kSpeedPresets) ? kSpeedPresets[preset] : settings.userParameters);
    const CImageLayout2D& image = *request.currentLayout;
    const auto average = MeasureAverage(image, AreaToMeasure(settings, image.GetWidth(), image.GetHeight()));
    return average ? m_controller.Step(settings.desiredValue, *average) : 1.0;
}

/// Exposure is spent before gain, and gain is given back first.
void CCameraDeviceFuncObj::ApplyCorrection(double factor, AutoControlSwitches on, ComponentRef parameters) {
    const double gainLower = parameters.ChildAt(Entry::GainLowerLimit).ReadDouble();
    const double gainUpper = parameters.ChildAt(Entry::GainUpperLimit).ReadDouble();
    const int32_t exposeLower = parameters.ChildAt(Entry::ExposeLowerLimit).ReadInt();
    const int32_t exposeUpper = parameters.ChildAt(Entry::ExposeUpperLimit).ReadInt();

    const std::lock_guard lock(m_controlLock);
    if (on.gain && on.expose) {
        const bool exposureLeft = m_controlledExposure < exposeUpper;
        on = {.gain = !exposureLeft, .expose = exposureLeft || m_controlledGain == gainLower};
    }
    if (on.expose) {
        const double before = m_controlledExposure;
        m_controlledExposure = static_cast<int32_t>(Limit(factor * before, exposeLower, exposeUpper));
        if (before > 0 && m_controlledExposure > 0) {
            factor /= m_controlledExposure / before;
        }
    }
    if (on.gain) {
        const double linear = std::pow(10.0, m_controlledGain / 20) * factor;
        m_controlledGain = Limit(linear > 0 ? 20 * std::log10(linear) : 0.0, gainLower, gainUpper);
    }
}

double CCameraDeviceFuncObj::ControlledGain() const {
    const std::lock_guard lock(m_controlLock);
    return m_controlledGain;
}

int32_t CCameraDeviceFuncObj::ControlledExposure() const {
    const std::lock_guard lock(m_controlLock);
    return m_controlledExposure;
}

}  // namespace kq
