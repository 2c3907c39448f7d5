#pragma once

#include <array>

#include "redheron/FeatureNodes.h"

namespace kq {

/// The values of a setting's "HDRControl".
struct HDRSettings {
    struct KneePoint {
        int64_t exposure_ppm = 0;
        int64_t voltage_mV = 0;

        bool operator==(const KneePoint&) const = default;
    };

    static HDRSettings Read(ComponentRef hdrControl);
    bool operator==(const HDRSettings&) const = default;

    bool enabled = false;
    int32_t mode = 0;
    std::array<KneePoint, 4> kneePoints;  ///< those that are not in use are zero
};

/// The high dynamic range of the -X, which comes in two sets of features: knee points behind an index, and the dual
/// knee point. A camera that has both is driven through the first.
class RedHERONHDRNodes : NodeRecord {
public:
    using NodeRecord::NodeRecord;

    /// The others need this to be true.
    bool IsAvailable() const { return IsIndexed() || IsDual(); }
    int KneePointCount() const;
    int FixedModeCount() const;
    /// The camera's values and limits.
    void CopyTo(ComponentRef hdrControl) const;
    /// Only what differs from `pLast`, which is null when the camera's state is unknown.
    void Write(const HDRSettings& settings, const HDRSettings* pLast) const;

private:
    struct KneePointNodes {
        GenApi::CIntegerPtr exposure;
        GenApi::CIntegerPtr voltage;
    };

    bool IsIndexed() const;
    bool IsDual() const;
    std::string CurrentModeName() const;
    void WriteMode(int32_t mode) const;
    void WriteKneePoints(const HDRSettings& settings, const HDRSettings* pLast) const;

    GenApi::CBooleanPtr m_enable = Find("HDREnable");
    GenApi::CEnumerationPtr m_mode = Find("HDRMode");
    GenApi::CIntegerPtr m_index = Find("HDRParameterIndex");
    KneePointNodes m_indexedPoint{Find("HDRExposure_ppm"), Find("HDRVoltage_mV")};

    GenApi::CBooleanPtr m_dualEnable = Find("kqHDREnable");
    GenApi::CEnumerationPtr m_dualPreset = Find("kqHDRPreset");
    GenApi::CEnumerationPtr m_dualSelector = Find("kqHDRSelector");
    std::array<KneePointNodes, 2> m_dualPoints{
        {{Find("kqHDRExposure1"), Find("kqHDRVoltage1")}, {Find("kqHDRExposure2"), Find("kqHDRVoltage2")}}};
};

}  // namespace kq
