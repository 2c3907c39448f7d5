#include "redheron/standard/HDRNodes.h"

#include <cctype>

#include "chain/CameraDeviceFuncObj.h"

namespace kq {
namespace {

/// Begins the entries of the dual knee point's enumerations; a number or "User" follows.
constexpr std::string_view kDualPrefix = "kqDualKneePoint";

void CopyRangeAndValue(ComponentRef property, const GenApi::CIntegerPtr& node) {
    const int32_t min = ToInt32(node->GetMin());
    const int32_t max = ToInt32(node->GetMax());
    property.WriteInt(min, ValueIndex::Min).WriteInt(max, ValueIndex::Max);
    property.WriteInt(Limited(GenApi::IsReadable(node) ? ToInt32(node->GetValue()) : 0, min, max));
}

}  // namespace

HDRSettings HDRSettings::Read(ComponentRef hdrControl) {
    HDRSettings settings{.enabled = hdrControl.ChildAt(HDREntry::Enable).ReadBool(),
                         .mode = hdrControl.ChildAt(HDREntry::Mode).ReadInt()};
    const int count = settings.mode == kHDRModeUser ? hdrControl.ChildAt(HDREntry::KneePointCount).ReadInt() : 0;
    for (int index = 0; index < count && index < std::ssize(settings.kneePoints); ++index) {
        const ComponentRef point = hdrControl.ChildAt(HDREntry::KneePoints).ChildAt(index);
        settings.kneePoints[index] = {.exposure_ppm = point.ChildAt(KneePointEntry::Exposure).ReadInt(),
                                      .voltage_mV = point.ChildAt(KneePointEntry::ControlVoltage).ReadInt()};
    }
    return settings;
}

bool RedHERONHDRNodes::IsIndexed() const {
    return m_enable && m_mode && m_index && m_indexedPoint.exposure && m_indexedPoint.voltage;
}

bool RedHERONHDRNodes::IsDual() const {
    return m_dualEnable && m_dualPreset && m_dualSelector &&
           std::ranges::all_of(m_dualPoints, [](const auto& point) { return point.exposure && point.voltage; });
}

int RedHERONHDRNodes::KneePointCount() const {
    constexpr int64_t kLargestIndex = 255;  // for a camera that states no limit
    return ToInt32(IsIndexed() ? std::min(m_index->GetMax(), kLargestIndex) + 1 : std::ssize(m_dualPoints));
}

int RedHERONHDRNodes::FixedModeCount() const {
    return ToInt32(std::ssize((IsIndexed() ? m_mode : m_dualSelector)->GetSymbolics()) - 1);
}

/// As "HDRMode" has it.
std::string RedHERONHDRNodes::CurrentModeName() const {
    if (IsIndexed()) {
        return m_mode->ToString();
    }
    const std::string preset = m_dualPreset->ToString();
    const std::string rest = preset.size() > kDualPrefix.size() ? preset.substr(kDualPrefix.size()) : preset;
    return std::isdigit(static_cast<unsigned char>(rest[0])) != 0 ? "Fixed" + rest : rest;
}

void RedHERONHDRNodes::CopyTo(ComponentRef hdrControl) const {
    hdrControl.ChildAt(HDREntry::Enable).WriteInt((IsIndexed() ? m_enable : m_dualEnable)->GetValue());
    const ComponentRef mode = hdrControl.ChildAt(HDREntry::Mode);
    if (const std::string name = CurrentModeName(); mode.IsStringValueAcceptable(name)) {
        mode.WriteString(name);
    }
    for (int index = 0; index < KneePointCount(); ++index) {
        if (IsIndexed()) {
            SetIfWritable(m_index, index);
        }
        const KneePointNodes& nodes = IsIndexed() ? m_indexedPoint : m_dualPoints.at(index);
        const ComponentRef point = hdrControl.ChildAt(HDREntry::KneePoints).ChildAt(index);
        CopyRangeAndValue(point.ChildAt(KneePointEntry::ControlVoltage), nodes.voltage);
        CopyRangeAndValue(point.ChildAt(KneePointEntry::Exposure), nodes.exposure);
    }
}

void RedHERONHDRNodes::Write(const HDRSettings& settings, const HDRSettings* pLast) const {
    if (pLast == nullptr || pLast->enabled != settings.enabled) {
        SetIfWritable(IsIndexed() ? m_enable : m_dualEnable, settings.enabled);
    }
    if (!settings.enabled) {
        return;
    }
    // What changed while it was switched off, or in another mode, has never reached the camera.
    const bool modeIsSet = pLast != nullptr && pLast->enabled && pLast->mode == settings.mode;
    if (!modeIsSet) {
        WriteMode(settings.mode);
    }
    if (settings.mode == kHDRModeUser) {
        WriteKneePoints(settings, modeIsSet ? pLast : nullptr);
    }
}

void RedHERONHDRNodes::WriteMode(int32_t mode) const {
    const std::string number = std::to_string(mode);
    if (IsIndexed()) {
        SetTextIfWritable(m_mode, mode == kHDRModeUser ? "User" : "Fixed" + number);
    } else {
        SetTextIfWritable(m_dualPreset, std::string(kDualPrefix) + (mode == kHDRModeUser ? "User" : number));
    }
}

/// The zeros of a point that is not in use may lie outside the camera's limits.
void RedHERONHDRNodes::WriteKneePoints(const HDRSettings& settings, const HDRSettings* pLast) const {
    if (!IsIndexed()) {
        SetTextIfWritable(m_dualSelector, std::string(kDualPrefix) + "User");
    }
    for (int index = 0; index < KneePointCount() && index < std::ssize(settings.kneePoints); ++index) {
        const HDRSettings::KneePoint& point = settings.kneePoints[index];
        if (pLast != nullptr && point == pLast->kneePoints[index]) {
            continue;
        }
        if (IsIndexed()) {
            SetIfWritable(m_index, index);
        }
        const bool writesBoth = IsIndexed() || pLast == nullptr;
        const KneePointNodes& nodes = IsIndexed() ? m_indexedPoint : m_dualPoints.at(index);
        if (writesBoth || point.exposure_ppm != pLast->kneePoints[index].exposure_ppm) {
            SetWithinLimits(nodes.exposure, point.exposure_ppm);
        }
        if (writesBoth || point.voltage_mV != pLast->kneePoints[index].voltage_mV) {
            SetWithinLimits(nodes.voltage, point.voltage_mV);
        }
    }
}

}  // namespace kq
