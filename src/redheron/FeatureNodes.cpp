/*
 * Answers what takes more than one node to know: whether the trigger pulse can set the exposure
 * time, and what a digital line is and which entries can drive it. Describing a line moves the
 * camera's line selector and leaves it there.
 */
#include "redheron/FeatureNodes.h"

namespace kq {
namespace {

int64_t ValueOf(const GenApi::IEnumEntry* pEntry) {
    return pEntry != nullptr ? pEntry->GetValue() : kNoEntry;
}

}  // namespace

bool RedHERONFeatureNodes::SupportsTriggerWidth() const {
    return SupportsTrigger() && exposureMode && std::ranges::count(exposureMode->GetSymbolics(), "TriggerWidth") != 0;
}

int64_t IONodes::SourceValue(const std::string& name, const std::string& olderName) const {
    return ValueOf(GetEnumEntryByNameWithFallback(lineSource, name, olderName));
}

bool IONodes::DescribeIOLine(size_t line, int64_t recordIndex, IOLineInfo& info, int outputNumber) const {
    if (line >= lineNames.size()) {
        return false;
    }
    SetTextIfWritable(lineSelector, lineNames[line]);
    // The selector is read back because a write to a read-only one is passed over in silence.
    // Without the comparison, the mode of the line that happens to be selected would be taken for
    // this one's.
    const std::string mode = lineMode && lineSelector->ToString() == lineNames[line] ? lineMode->ToString() : "";
    if (mode != "Input" && mode != "Output") {
        // Still true, since false means the end of the list: a caller that counts lines upwards
        // goes on to the next.
        return true;
    }
    info.name = lineNames[line];
    info.selectorValue = lineSelector->GetIntValue();
    info.recordIndex = recordIndex;
    info.kind = mode == "Input" ? LineKind::Input : LineKind::Output;
    if (info.kind == LineKind::Output) {
        const std::string userOutput = "UserOutput" + std::to_string(outputNumber);
        info.offSource = SourceValue("Off");
        info.exposureActiveSource = SourceValue("ExposureActive");
        info.exposureAndAcquisitionActiveSource =
            SourceValue("kqExposureAndAcquisitionActive", "ExposureAndAcquisitionActive");
        info.temperatureSource = SourceValue("kqTemperatureOutOfRange", "TemperatureOutOfRange");
        info.userOutputSource = SourceValue(userOutput);
        // The selector's entry matters only if this line can be driven by that user output.
        if (info.userOutputSource != kNoEntry) {
            info.userOutputSelector = ValueOf(GetEnumEntryByNameWithFallback(userOutputSelector, userOutput));
        }
    }
    return true;
}

}  // namespace kq
