// The steps find their features in each request's setting by position, and so do wrappers generated for clients;
// user interfaces show them by visibility level.

#include "src/processing/StepTest.h"

namespace kq::test {
namespace {

using enum Visibility;

// Adds nothing to StepTest. It gives the test a suite name of its own and keeps the inherited
// driver, steps and path lookup.
class FeatureLayout : public StepTest {};

// Looks up a sample of features by path and holds each against its row. A feature inserted in the
// middle of a list shifts those behind it, so a later row such as LUTOperations at 18 notices the
// change even when the new feature has no row.
TEST_F(FeatureLayout, StepFeaturesSitWhereTheStepsAndClientsLookForThem) {
    constexpr uint32_t kList = ComponentFlag::ReadWrite;
    // The property rows have a fixed size on top of ReadWrite, while the list rows carry ReadWrite
    // alone. ValueCount of a LUT departs from this: it is writable and has a default, but no
    // FixedSize.
    constexpr uint32_t kProperty = ComponentFlag::ReadWrite | ComponentFlag::FixedSize;
    // A single bit that rows add to the flags of a property or a list. A hidden feature still
    // takes up its position, so it has to be listed with it.
    constexpr uint32_t kHidden = ComponentFlag::Invisible;
    constexpr uint32_t kValueList = kProperty | ComponentFlag::ValueList;
    constexpr uint32_t kReadOnly = ComponentFlag::ReadOnlyFixed;
    // Positions count from 0 within the direct parent: GainOffsetKnee is 4 in its list, and Gain
    // is 0 within Channel-3. The rows from PixelFormat on start at 0 again because Feature() finds
    // them under ImageDestination. Fields that a row leaves out at its end take the defaults of
    // Placement, as in WhiteBalanceSettings-4, which gives a path and a position only.
    const Placement kRows[] = {
        {"DefectivePixelsFilter", 0, kList, Expert},
        {"DefectivePixelsFilter/ColdPixelDeviation_pc", 2, kProperty, Expert, "15 %"},
        {"DefectivePixelsFilter/DefectivePixelsFound", 3, kReadOnly, Expert, "0"},
        {"DarkCurrentFilter", 1, kList, Expert},
        {"FlatFieldFilter/CalibrationImageCount", 1, kProperty, Expert, "5"},
        {"GainOffsetKnee", 4, kList, Expert},
        {"GainOffsetKnee/GainOffsetKneeChannels/Channel-3/Gain", 0, kProperty, Expert, "1.0000"},
        {"MirrorMode", 5, kProperty | ComponentFlag::CombinableBits | kHidden, {}, "Off"},
        {"Mirror", 6, kList},
        {"Mirror/MirrorModeGlobal", 1, kProperty | ComponentFlag::CombinableBits, {}, "Off"},
        {"ColorProcessing", 7, kProperty, {}, "Auto"},
        // The camera is a mono one, so the colour features are hidden from the opening on.
        {"BayerConversionMode", 8, kProperty | kHidden, {}, "Auto"},
        {"WhiteBalance", 9, kProperty | kHidden, Expert, "User1"},
        {"WhiteBalanceCalibration", 10, kProperty | kHidden, Expert, "Off"},
        {"WhiteBalanceSettings-4", 14},
        {"WhiteBalanceSettings-1/WBAoiMode", 0, kProperty, Guru, "Centered"},
        {"WhiteBalanceSettings-1/WBAoi", 1, kList | kHidden, Guru},
        {"WhiteBalanceSettings-1/WBAoi/X", 0, {}, Guru, "295"},
        {"WhiteBalanceSettings-1/Offset", 3, kProperty | kHidden, Expert, "0.0"},
        {"WhiteBalanceSettings-1/WBResult", 7, kReadOnly, Expert},
        {"Filter", 15, kProperty | kHidden, Expert, "Off"},
        {"Saturation", 16, kList | kHidden, Expert},
        {"Saturation/UVWeighting", 2, kProperty | kHidden, Expert, "1.400"},
        {"ColorTwist", 17, kList, Guru},
        {"ColorTwist/ColorTwistInputCorrectionMatrixMode", 1, kProperty, Guru, "kqRedHERON-Q450bM_WPPLS"},
        {"ColorTwist/ColorTwistRow0", 6, kValueList, Guru},
        {"ColorTwist/ColorTwistOutputCorrectionMatrixMode", 10, kProperty, Guru, "XYZToAdobeRGB_D50"},
        {"ColorTwist/ColorTwistResultingMatrixRow2", 16, kReadOnly | ComponentFlag::ValueList, Guru},
        {"LUTOperations", 18, kList, Expert},
        {"LUTOperations/LUTInterpolationMode", 2, kProperty, Guru, "Linear"},
        {"LUTOperations/LUTMappingSoftware", 5, kProperty, Guru, "8To8"},
        {"LUTOperations/LUTs/LUT-3/GammaStartThreshold", 3, kProperty | ComponentFlag::HasDefault, Guru, "12"},
        {"LUTOperations/LUTs/LUT-3/ValueCount", 4, ComponentFlag::ReadWrite | ComponentFlag::HasDefault, Expert, "2"},
        {"LUTOperations/LUTs/LUT-3/OutputValues", 6, kValueList | ComponentFlag::HasDefault, Expert, "255"},
        {"LUTOperations/LUTs/LUT-3/Import@i", 9, {}, Expert},
        {"ChannelSplit", 19, kList, Expert},
        {"ChannelSplit/ChannelSplitChannelIndex", 2, kProperty | kHidden, Expert, "0"},
        {"WatermarkGenerator", 20, kList, Expert},
        {"WatermarkGenerator/WatermarkColorUser", 6, kValueList, Expert, "0x0000"},
        {"WatermarkGenerator/WatermarkThicknessUser", 8, kProperty, Expert, "1"},
        {"PixelFormat", 0, kProperty, {}, "Auto"},
        {"ScalerMode", 1, kProperty, Expert, "Off"},
        {"ScalerInterpolationMode", 2, kProperty, Expert, "NearestNeighbor"},
        {"ImageWidth", 3, kProperty, Expert, "640"},
        {"ImageHeight", 4, kProperty, {}, "480"},
    };
    // Feature() resolves each path in the "Base" setting, as no other one is named.
    for (const Placement& row : kRows) {
        ExpectPlacement(Feature(row.path), row);
    }
}

}  // namespace
}  // namespace kq::test
