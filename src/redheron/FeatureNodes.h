/*
 * Binds the camera's features to typed node pointers once, when a record is constructed, so that
 * other code tests a pointer instead of looking up names. One record serves the camera settings,
 * the other the digital lines and the real-time controller. Both inherit the lookup from a common
 * base, which is constructed first and so is ready when the member initialisers call it. Some
 * nodes depend on a selector among their neighbours, which has to be set before they are read or
 * written.
 */
#pragma once

#include <string>
#include <vector>

#include "genicam/GenICamHelpers.h"
#include "redheron/NodeAccess.h"

namespace kq {

/// Base of a record whose members bind themselves to nodes. One stays empty when the camera does not implement it.
class NodeRecord {
public:
    explicit NodeRecord(const GenApi::INodeMap& nodeMap) : m_nodeMap(nodeMap) {}

protected:
    /// Later names are those of older firmware.
    template <typename... Names>
    GenApi::INode* Find(const char* name, Names... olderNames) const {
        return GetNodeWithFallbackNames(m_nodeMap, name, {olderNames...});
    }

private:
    // A reference and no copy: the node map has to outlive the record.
    const GenApi::INodeMap& m_nodeMap;
};

/// The features that a setting's "Camera" list stands for.
struct RedHERONFeatureNodes : NodeRecord {
    using NodeRecord::NodeRecord;

    // All four are needed to set up a trigger. The software command and the delay are left out, so
    // each needs its own test before use.
    bool SupportsTrigger() const { return triggerSelector && triggerMode && triggerSource && triggerActivation; }
    bool SupportsTriggerWidth() const;
    /// The lower limit of the gain is optional.
    bool HasAutoLimits() const { return gainAutoUpperLimit && exposureAutoLowerLimit && exposureAutoUpperLimit; }

    // Here and below, a pointer may be empty even if its neighbours are bound. Test it before use,
    // or go through the helpers that pass over a missing node.
    GenApi::CIntegerPtr sensorWidth = Find("SensorWidth");
    GenApi::CIntegerPtr sensorHeight = Find("SensorHeight");
    GenApi::CIntegerPtr widthMax = Find("WidthMax");
    GenApi::CIntegerPtr heightMax = Find("HeightMax");
    GenApi::CIntegerPtr offsetX = Find("OffsetX");
    GenApi::CIntegerPtr offsetY = Find("OffsetY");
    GenApi::CIntegerPtr binningHorizontal = Find("BinningHorizontal");
    GenApi::CIntegerPtr binningVertical = Find("BinningVertical");
    GenApi::CEnumerationPtr partialScan = Find("PartialScanMode");
    GenApi::CEnumerationPtr colorFilter = Find("PixelColorFilter");
    GenApi::CEnumerationPtr testImage = Find("TestImageSelector");

    GenApi::CEnumerationPtr gainSelector = Find("GainSelector");
    // Belongs to the channel that gainSelector stands on, so select first. With several channels,
    // a read without that gives the value of whichever was used last.
    GenApi::CFloatPtr gain = Find("Gain", "GainAbs");
    GenApi::CEnumerationPtr gainAuto = Find("GainAuto");
    GenApi::CIntegerPtr gainAutoDelay = Find("kqGainAutoDelayImages", "GainAutoDelayImages");
    GenApi::CEnumerationPtr gainAutoSpeed = Find("kqGainAutoSpeed", "GainAutoSpeed");
    // Three names for one limit. The order counts: the current name stands first, and those of
    // older firmware follow.
    GenApi::CFloatPtr gainAutoLowerLimit = Find("kqGainAutoLowerLimit", "GainAutoLowerLimit", "GainAutoLowerLimitAbs");
    GenApi::CFloatPtr gainAutoUpperLimit = Find("kqGainAutoUpperLimit", "GainAutoUpperLimit", "GainAutoUpperLimitAbs");
    // The black level has two members, a float and a raw integer, because they are separate nodes
    // of different types. A camera may fill either one.
    GenApi::CFloatPtr blackLevel = Find("BlackLevel", "BlackLevelAbs");
    GenApi::CIntegerPtr blackLevelRaw = Find("BlackLevelRaw");
    GenApi::CEnumerationPtr balanceWhiteAuto = Find("BalanceWhiteAuto");
    GenApi::CEnumerationPtr tapCalibration = Find("TapCalibrationMode");
    GenApi::CEnumerationPtr sharpnessMode = Find("SharpnessMode");
    GenApi::CIntegerPtr sharpness = Find("SharpnessRaw");

    GenApi::CEnumerationPtr exposureMode = Find("ExposureMode");
    // A float, while the setting's exposure is a whole number: adopting 9999.6 gives 9999.
    GenApi::CFloatPtr exposureTime = Find("ExposureTime", "ExposureTimeAbs");
    GenApi::CEnumerationPtr exposureAuto = Find("ExposureAuto");
    GenApi::CIntegerPtr exposureAutoDelay = Find("kqExposureAutoDelayImages", "ExposureAutoDelayImages");
    GenApi::CEnumerationPtr exposureAutoSpeed = Find("kqExposureAutoSpeed", "ExposureAutoSpeed");
    GenApi::CFloatPtr exposureAutoLowerLimit =
        Find("kqExposureAutoLowerLimit", "ExposureAutoLowerLimit", "ExposureAutoLowerLimitAbs");
    GenApi::CFloatPtr exposureAutoUpperLimit =
        Find("kqExposureAutoUpperLimit", "ExposureAutoUpperLimit", "ExposureAutoUpperLimitAbs");
    GenApi::CEnumerationPtr alcAdjustMode = Find("ALCAdjustMode");
    GenApi::CIntegerPtr alcAdjust = Find("ALCAdjustRaw");
    // Here the older name is not the newer one without its prefix, so it cannot be derived from
    // it.
    GenApi::CIntegerPtr autoAverageGrey = Find("kqExposureAutoAverageGrey", "DesiredAverageGreyValue_pc");
    GenApi::CFloatPtr frameRate = Find("AcquisitionFrameRate", "AcquisitionFrameRateAbs");
    GenApi::CEnumerationPtr pixelClock = Find("kqDeviceClockFrequency", "AcquisitionPixelClock");

    GenApi::CEnumerationPtr triggerSelector = Find("TriggerSelector");
    GenApi::CEnumerationPtr triggerMode = Find("TriggerMode");
    GenApi::CCommandPtr triggerSoftware = Find("TriggerSoftware");
    GenApi::CEnumerationPtr triggerSource = Find("TriggerSource");
    GenApi::CEnumerationPtr triggerActivation = Find("TriggerActivation");
    GenApi::CFloatPtr triggerDelay = Find("TriggerDelay", "TriggerDelayAbs");

    GenApi::CEnumerationPtr sensorColorMode = Find("kqDeviceSensorColorMode", "SensorColorMode");
    GenApi::CEnumerationPtr sensorSelector = Find("DeviceSensorSelector");
    GenApi::CBooleanPtr sensorActive = Find("DeviceSensorActive");
};

enum class LineKind { Other, Input, Output };

/// One digital line. An output also has the values of the entries that can drive it, each kNoEntry when there is none.
struct IOLineInfo {
    std::string name;
    int64_t selectorValue = kNoEntry;
    // Negative until the line has been described, as 0 would be a valid index.
    int64_t recordIndex = -1;
    LineKind kind = LineKind::Other;

    int64_t offSource = kNoEntry;
    int64_t exposureActiveSource = kNoEntry;
    int64_t exposureAndAcquisitionActiveSource = kNoEntry;
    int64_t userOutputSource = kNoEntry;
    // An entry of UserOutputSelector, whereas userOutputSource is one of LineSource. The two
    // number their entries independently, so neither value can stand in for the other. This one is
    // looked up only when the other is known.
    int64_t userOutputSelector = kNoEntry;
    int64_t temperatureSource = kNoEntry;
};

/// The features of the digital lines, and of the real-time controller.
struct IONodes : NodeRecord {
    using NodeRecord::NodeRecord;

    /// Selects the line. `outputNumber` counts the outputs before it. False past the last line; one that cannot be
    /// selected stays of the kind Other.
    bool DescribeIOLine(size_t line, int64_t recordIndex, IOLineInfo& info, int outputNumber) const;
    /// Of an entry of LineSource, or kNoEntry.
    int64_t SourceValue(const std::string& name, const std::string& olderName = {}) const;

    GenApi::CEnumerationPtr lineSelector = Find("LineSelector");
    // Tells of the line that lineSelector stands on, so its value means nothing until the selector
    // is known to have taken the line.
    GenApi::CEnumerationPtr lineMode = Find("LineMode");
    GenApi::CBooleanPtr lineInverter = Find("LineInverter");
    GenApi::CBooleanPtr lineStatus = Find("LineStatus");
    GenApi::CEnumerationPtr lineSource = Find("LineSource");
    GenApi::CEnumerationPtr lineFormat = Find("LineFormat");
    GenApi::CEnumerationPtr userOutputSelector = Find("UserOutputSelector");
    GenApi::CBooleanPtr userOutputValue = Find("UserOutputValue");
    GenApi::CCommandPtr lineUpdate = Find("LineUpdate");
    GenApi::CIntegerPtr lineThreshold = Find("LineThreshold");

    GenApi::CIntegerPtr hrtcSelector = Find("HRTCSelector");
    GenApi::CIntegerPtr hrtcProgramSizeMax = Find("HRTCProgramSizeMax");
    GenApi::CIntegerPtr hrtcWaitClocksMax = Find("HRTCWaitClocksMax");
    GenApi::CIntegerPtr hrtcClockFrequency = Find("HRTCClockFrequency");
    GenApi::CIntegerPtr hrtcActive = Find("HRTCActive");
    GenApi::CIntegerPtr hrtcVersion = Find("HRTCVersion");
    GenApi::CRegisterPtr hrtcProgram = Find("HRTCProgram");

    std::vector<std::string> lineNames = lineSelector ? lineSelector->GetSymbolics() : GenApi::gcstring_vector();
};

}  // namespace kq
