// Gain and offset, mirror, colour twist, scaler, channel split and watermark, and how the steps work together.

#include "src/processing/StepTest.h"

namespace kq::test {
namespace {

using testing::_;
using testing::Contains;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;
using testing::Not;
using testing::Pointwise;

// Runs several processing steps on one image. The order tests pick numbers that come out
// differently when steps change places; other tests look at settings, request memory and the
// formats asked of the camera.
class Chain : public StepTest {
protected:
    void ScaleTo(const char* width, const char* height) const {
        Set("ScalerMode", "On");
        Set("ImageWidth", width);
        Set("ImageHeight", height);
    }

    /// For the next image, which request 0 is to capture.
    void Supply(std::vector<uint8_t>& memory) const {
        // Configuring comes first and Unlock() ends it, with pointer, size and mode written in
        // between. Only a pointer is handed over, so the vector must neither grow nor go away
        // until the image has been read.
        ASSERT_EQ(Call(MethodEntry::ImageRequestConfigure, {IntCell(0)}), 0);
        OfRequest(0, "Image/Data").WritePointer(memory.data());
        OfRequest(0, "Image/Size").WriteInt(memory.size());
        OfRequest(0, "Image/MemoryMode").WriteString("User");
        ASSERT_EQ(Unlock(0), 0);
        At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse").WriteInt(0);
    }

    std::vector<double> ResultingRow(int row, const std::string& setting = "Base") const {
        return Feature("ColorTwist/ColorTwistResultingMatrixRow" + std::to_string(row), setting).ReadDoubleVector();
    }
};

TEST_F(Chain, StepsActInTheirOrder) {
    Picture mosaic = FlatMosaic(ibpfMono8, 16, 12, {20, 30, 40});
    std::fill_n(mosaic.samples.begin(), 16 * 6, 0);  // the upper half is black
    Serve(mosaic);
    Set("GainOffsetKnee/GainOffsetKneeEnable", "On");
    // 10 percent of 255 is 25 grey levels, added before the white balance: (20 + 25) * 2 = 90,
    // whereas the gain first would give 20 * 2 + 25 = 65.
    Set("GainOffsetKnee/GainOffsetKneeChannels/Channel-0/Offset_pc", "10");  // red: 45 and 25
    Set("Mirror/MirrorModeGlobal", "TopDown");
    Set("WhiteBalanceSettings-1/RedGain", "2");  // 90 and 50
    Set("ColorTwist/ColorTwistEnable", "On");
    // The twist sees the balanced red: 90 + 40 + 5 = 135 in the bright half. Its offset is in grey
    // levels, not in percent.
    Set("ColorTwist/ColorTwistRow2", "1,0,1,5");  // blue: 135 and 55
    ScaleTo("64", "48");
    Set("PixelFormat", "BGR888Packed");

    const Picture picture = Shoot();
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    // Rows 8 and 40 lie well inside their halves, away from the edge at row 24. The bright half is
    // now on top because of the mirror.
    EXPECT_THAT(picture.Pixel(30, 8), ElementsAre(90, 30, 135));
    EXPECT_THAT(picture.Pixel(30, 40), ElementsAre(50, 0, 55));
}

TEST_F(Chain, CorrectionsComeFirstAndInTheirOrder) {
    const auto calibrate = [this](const std::string& step, const char* mode, std::vector<int> samples) {
        Serve({ibpfMono8, 4, 1, std::move(samples)});
        Set(step + "Filter/Mode", mode);
        // The mode falls back to Off by itself. Each calibration therefore runs with the other
        // corrections off and records plain samples.
        while (Get(step + "Filter/Mode") != "Off") {
            Shoot();
        }
    };
    calibrate("DefectivePixels", "Calibrate leaky pixel", {0, 99, 0, 0});
    // The mean is 10, so the correction will be -4, +4, 0 and 0. For the flat field below the mean
    // is 100 and the gains are 2, 0.5, 1 and 2.
    calibrate("DarkCurrent", "Calibrate", {14, 6, 10, 10});
    calibrate("FlatField", "Calibrate", {50, 200, 100, 50});
    Serve({ibpfMono8, 4, 1, {20, 255, 60, 30}});
    // The defective 255 becomes (20 + 60) / 2 = 40 before the dark current is corrected. In the
    // other order 16 and 60 would be averaged, and the pixel would be 38 instead of 44.
    Set("DefectivePixelsFilter/Mode", "Replace 3x1 average");  // 20, 40, 60, 30
    Set("DarkCurrentFilter/Mode", "On");                       // 16, 44, 60, 30
    Set("FlatFieldFilter/Mode", "On");                         // 32, 22, 60, 60
    Set("GainOffsetKnee/GainOffsetKneeEnable", "On");
    Set("GainOffsetKnee/GainOffsetKneeChannels/Channel-0/Offset_pc", "10");
    EXPECT_THAT(Shoot().samples, ElementsAre(57, 47, 85, 85));
}

TEST_F(Chain, TableScalerSplitAndWatermarkFollowTheTwistInTheirOrder) {
    Serve({ibpfRGB888Packed, 2, 1, {0, 0, 0, 0, 0, 100}});  // black and red
    Set("ColorTwist/ColorTwistEnable", "On");
    Set("ColorTwist/ColorTwistRow0", "2,0,0,0");
    Set("LUTOperations/LUTEnable", "On");
    Set("LUTOperations/LUTMode", "Interpolated");
    Set("LUTOperations/LUTInterpolationMode", "Threshold");
    Set("LUTOperations/LUTs/LUT-1/InputValues", "0,200");
    // Inputs below 200 give 0 and from there on 128, so the red of 100 passes only because the
    // twist has doubled it.
    Set("LUTOperations/LUTs/LUT-1/OutputValues", "0,128");
    ScaleTo("64", "48");
    Set("ScalerInterpolationMode", "Linear");
    Set("ChannelSplit/ChannelSplitEnable", "On");
    Set("WatermarkGenerator/WatermarkEnable", "On");
    Set("WatermarkGenerator/WatermarkColorMode", "User");
    Set("WatermarkGenerator/WatermarkColorUser", "7,8,9,0");
    Set("PixelFormat", "Mono10");

    const Picture picture = Shoot();
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 3 * 48);
    // Linear scaling from 2 to 64 pixels puts x = 32 at 33/64 of the way from black to red: 128 *
    // 33 / 64 = 66. Scaling ahead of the table would give 103, below the threshold, and so 0. The
    // factor 4 is the final change from 8 to 10 bits.
    EXPECT_THAT(picture.Pixel(32, 0), ElementsAre(66 * 4));
    EXPECT_THAT(picture.Pixel(31, 0), ElementsAre(7 * 4));
    // The horizontal line is in the middle of all 144 rows, so the watermark was drawn after the
    // split. Drawn before, it would cross each plane near its own row 24.
    EXPECT_THAT(picture.Pixel(0, 71), ElementsAre(7 * 4));
    EXPECT_THAT(picture.Pixel(0, 72), ElementsAre(255 * 4));
}

TEST_F(Chain, ChangeAffectsOnlyLaterRequestsAndNoHeldImage) {
    // The camera hands out these two images in turn. The tens tell which one it was, and the units
    // whether it was mirrored.
    Camera().Serve({Draw(ibpfMono8, 2, 1, [](int x, int) { return 10 + x; }),
                    Draw(ibpfMono8, 2, 1, [](int x, int) { return 20 + x; })});
    ScaleTo("64", "48");
    const int held = Queue();
    Set("Mirror/MirrorModeGlobal", "LeftRight");
    Set("ImageWidth", "128");
    Queue();
    Release();
    ASSERT_EQ(WaitFor(), held);
    const Picture second = Take();
    EXPECT_EQ(second.width, 128);
    EXPECT_EQ(second.samples.front(), 21);

    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(Shoot().samples.back(), frame % 2 == 0 ? 10 : 20);
    }
    // The first request is still locked, so the five images taken since must not have touched its
    // memory or its layout.
    EXPECT_EQ(PictureOf(held).width, 64);
    EXPECT_EQ(PictureOf(held).samples.front(), 10);
}

TEST_F(Chain, LastImageGoesIntoTheClientsMemory) {
    Serve(FlatMosaic(ibpfMono8, 128, 96, {1, 2, 3}));  // only the final image fits
    Set("Filter", "Sharpen");
    ScaleTo("64", "48");
    for (const auto& [format, bytes] : {std::pair{"Auto", 4}, std::pair{"BGR888Packed", 3}}) {
        Set("PixelFormat", format);
        std::vector<uint8_t> memory(64 * 48 * bytes);
        Supply(memory);
        EXPECT_EQ(Shoot().width, 64);
        // Green of the second pixel, which is the middle one of the three colours in both formats.
        EXPECT_EQ(memory[bytes + 1], 2);
    }
}

// Two requests capture the same scene with the same steps, request 1 into the driver's memory and
// request 0 into the client's. Seven switches make 128 combinations for each of the five formats,
// so the step that writes the final image varies.
TEST_F(Chain, ClientsMemoryGetsTheSameImageWhicheverStepsAreOn) {
    const std::array<const char*, 3> switches[] = {{"DefectivePixelsFilter/Mode", "Replace 3x3 median", "Off"},
                                                   {"Mirror/MirrorModeGlobal", "TopDown", "Off"},
                                                   {"ColorProcessing", "Auto", "Raw"},
                                                   {"LUTOperations/LUTEnable", "On", "Off"},
                                                   {"ScalerMode", "On", "Off"},
                                                   {"ChannelSplit/ChannelSplitEnable", "On", "Off"},
                                                   {"WatermarkGenerator/WatermarkEnable", "On", "Off"}};
    Picture mosaic = Draw(ibpfMono8, 72, 48, [](int x, int y) { return (x * 31 + y * y) % 256; });
    mosaic.parity = bmpGR;
    Serve(mosaic);
    ScaleTo("64", "48");
    Set("LUTOperations/LUTMode", "Interpolated");
    m_driver->SetMemoryInit({.enabled = true, .value = 77});  // the split shows the x of RGBx, which nobody writes
    const ComponentRef requestToUse = At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse");
    for (const char* format : {"Auto", "Mono8", "Mono12", "RGB888Packed", "RGBx888Planar"}) {
        Set("PixelFormat", format);
        for (unsigned steps = 0; steps < 1U << std::size(switches); ++steps) {
            SCOPED_TRACE(testing::Message() << format << ", steps " << steps);
            for (unsigned step = 0; step < std::size(switches); ++step) {
                // Bit number step of steps decides: with steps 5, binary 101, the first and the
                // third switch are on.
                Set(switches[step][0], switches[step][(steps >> step & 1) != 0 ? 1 : 2]);
            }
            requestToUse.WriteInt(1);
            ASSERT_EQ(Grab(), 1);
            // Exactly the size of the image just made, with no byte to spare.
            std::vector<uint8_t> memory(OfRequest(1, "Image/Size").ReadInt());
            Supply(memory);
            ASSERT_EQ(Grab(), 0);
            // Equal pixels alone would not show that the client's memory was used.
            ASSERT_EQ(OfRequest(0, "Image/Data").ReadPointer(), memory.data());
            ASSERT_EQ(PictureOf(0).format, PictureOf(1).format);
            ASSERT_TRUE(Pixels(0) == Pixels(1));
            Unlock(0);
            Unlock(1);
        }
    }
}

TEST_F(Chain, AnnouncedLayoutIsThatOfTheImage) {
    Serve(FlatMosaic(ibpfMono12, 16, 12, {20, 30, 40}));
    const ComponentRef mode = At("ImagingSubsystem/ImageRequestCtrl/Base/Mode");
    const auto expectLayout = [&](TBufferPixelFormat format, int width, int height) {
        // The announcement is read before the mode returns to Manual and the next image is
        // captured, so it cannot come from that image.
        mode.WriteString("UpdateBufferLayout");
        ASSERT_GE(Single(), 0);
        const auto announced = [this](const std::string& name) {
            return At("Info/CurrentImageLayout/" + name).ReadInt();
        };
        EXPECT_THAT((std::array{announced("PixelFormat"), announced("Width"), announced("Height")}),
                    ElementsAre(format, width, height));
        mode.WriteString("Manual");
        EXPECT_THAT(Shoot(), FieldsAre(format, width, height, _, _));
    };
    expectLayout(ibpfRGB121212Packed, 16, 12);
    ScaleTo("64", "48");
    expectLayout(ibpfRGB121212Packed, 64, 48);
    Set("PixelFormat", "YUV422Packed");
    expectLayout(ibpfYUV422Packed, 64, 48);
}

/// A step that wrote into the setting for each image would make all elements read it anew, the camera too.
TEST_F(Chain, SteadyCaptureLeavesTheSettingUnchanged) {
    Serve(FlatMosaic(ibpfMono8, 16, 12, {20, 30, 60}));
    ScaleTo("64", "48");
    for (const char* path : {"GainOffsetKnee/GainOffsetKneeEnable", "ColorTwist/ColorTwistEnable", "Filter",
                             "MirrorMode", "LUTOperations/LUTEnable", "ChannelSplit/ChannelSplitEnable",
                             "WatermarkGenerator/WatermarkEnable", "WhiteBalanceCalibration"}) {
        Feature(path).WriteInt(1);
    }
    // Both calibrations run on the first image and their results are used on the second. The count
    // is taken only after that, because a calibration ends by writing its mode back and so changes
    // the setting.
    Set("DefectivePixelsFilter/Mode", "Calibrate leaky pixel");
    Set("FlatFieldFilter/CalibrationImageCount", "1");
    Set("FlatFieldFilter/Mode", "Calibrate");
    At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse").WriteInt(0);
    Shoot();
    Set("DefectivePixelsFilter/Mode", "Replace 3x1 average");
    Set("FlatFieldFilter/Mode", "On");
    Shoot();

    const int changes = Camera().settingChanges;
    Shoot();
    Shoot();
    EXPECT_EQ(Camera().settingChanges, changes);
}

// Without an argument there is no component to read, and each handler has to answer with its own
// refusal code: two with -1, the third with errInvalidParameter.
TEST_F(Chain, PlainHandlersRefuseACallWithoutAComponent) {
    const ComponentRef callbacks = m_driver->Templates().callbacks;
    for (const auto& [name, refusal] : {std::pair<const char*, int>{"DefectivePixelsPropHandler@ii", -1},
                                        {"ScalerModeChangedHandler@ii", -1},
                                        {"BayerConversionPropChangedStub@ii", errInvalidParameter}}) {
        EXPECT_EQ(callbacks.ChildNamed(name).Call().i32, refusal) << name;
    }
}

// Here an argument is given but of the wrong kind, so the failure happens inside the handler and
// has to come back as its return value.
TEST_F(Chain, PlainHandlersAnswerTheirOwnFailure) {
    const ComponentRef callbacks = m_driver->Templates().callbacks;
    // A list where a property is expected: whatever they read of it fails.
    std::array cells{IntCell(Feature("Mirror/MirrorChannels/Channel-0").AsInt())};
    for (const char* name :
         {"DefectivePixelsPropHandler@ii", "ScalerModeChangedHandler@ii", "BayerConversionPropChangedStub@ii"}) {
        EXPECT_EQ(callbacks.ChildNamed(name).Call(cells).i32, errInternalError) << name;
    }
}

TEST_F(Chain, AbsurdScalerSizePassesTheImageOn) {
    // 2147483644 is 2^31 - 4 and still fits a signed 32-bit width, but the two sizes multiply to
    // nearly 2^62 pixels. The image then keeps its 2 pixels, and the next usable size has to work
    // again.
    ScaleTo("2147483644", "2147483644");
    EXPECT_EQ(Shoot().width, 2);
    ScaleTo("64", "48");
    EXPECT_EQ(Shoot().width, 64);
}

// BGR101010Packed_V2 serves as the probe: it has to vanish from the accepted formats while a step
// is on and return once it is off. Each switch is turned off before the next one is tried, so
// every step has to narrow the list by itself.
TEST_F(Chain, OnlyAStepThatActsNarrowsTheCamerasFormats) {
    const std::array<const char*, 3> switches[] = {{"GainOffsetKnee/GainOffsetKneeEnable", "On", "Off"},
                                                   {"MirrorMode", "TopDown", "Off"},
                                                   {"ColorTwist/ColorTwistOutputCorrectionMatrixEnable", "On", "Off"},
                                                   {"ScalerMode", "On", "Off"},
                                                   {"DefectivePixelsFilter/Mode", "Replace 3x1 average", "Off"},
                                                   {"DarkCurrentFilter/Mode", "On", "Off"},
                                                   {"FlatFieldFilter/Mode", "On", "Off"},
                                                   {"LUTOperations/LUTEnable", "On", "Off"},
                                                   {"WatermarkGenerator/WatermarkEnable", "On", "Off"}};
    for (const auto& [path, on, off] : switches) {
        Set(path, on);
        Shoot();
        EXPECT_THAT(Camera().accepted, Not(Contains(ibpfBGR101010Packed_V2))) << path;
        Set(path, off);
        Shoot();
        EXPECT_THAT(Camera().accepted, Contains(ibpfBGR101010Packed_V2)) << path;
    }
}

TEST_F(Chain, DeprecatedMirrorModeCountsOnlyWhenTheListAsksForNothing) {
    Serve({ibpfBGR888Packed, 2, 1, {1, 2, 3, 4, 5, 6}});
    Set("MirrorMode", "LeftRight");
    // Not in force yet: in global mode the channel entries do not count, and the list's global
    // entry asks for nothing. The deprecated property therefore swaps whole pixels.
    Set("Mirror/MirrorChannels/Channel-1/MirrorMode", "LeftRight");
    EXPECT_THAT(Shoot().samples, ElementsAre(4, 5, 6, 1, 2, 3));
    Set("Mirror/MirrorOperationMode", "ChannelBased");
    // Now channel 1 counts, so only the middle samples 2 and 5 change places and the deprecated
    // property is ignored.
    EXPECT_THAT(Shoot().samples, ElementsAre(1, 5, 3, 4, 2, 6));
}

TEST_F(Chain, ResultingMatrixIsOutputTimesTwistTimesInput) {
    Set("ColorTwist/ColorTwistInputCorrectionMatrixEnable", "On");
    // With the twist and the output matrix off, the result is the input matrix alone.
    EXPECT_THAT(ResultingRow(1), ElementsAre(0.23601, 0.92376, -0.15977, 0));

    Set("ColorTwist/ColorTwistInputCorrectionMatrixMode", "User");
    Set("ColorTwist/ColorTwistInputCorrectionMatrixRow0", "1,1,0");
    Set("ColorTwist/ColorTwistRow0", "2,0,0,10");
    Set("ColorTwist/ColorTwistEnable", "On");
    Set("ColorTwist/ColorTwistOutputCorrectionMatrixMode", "XYZTosRGB_D65");
    Set("ColorTwist/ColorTwistOutputCorrectionMatrixEnable", "On");
    // Twist times input makes row 0 (2, 2, 0). The output row 3.2404542, -1.5371385, -0.4985314
    // turns that into 2 * 3.2404542 = 6.4809084 and 6.4809084 - 1.5371385 = 4.9437699. The offset
    // of 10 is taken over without being multiplied by the output matrix.
    EXPECT_THAT(ResultingRow(0), Pointwise(DoubleNear(1e-9), {6.4809084, 4.9437699, -0.4985314, 10.0}));

    // The empty string stands for the twist itself, whose switch is ColorTwistEnable.
    for (const char* group : {"InputCorrectionMatrix", "", "OutputCorrectionMatrix"}) {
        Set(std::string("ColorTwist/ColorTwist") + group + "Enable", "Off");
    }
    EXPECT_THAT(ResultingRow(0), ElementsAre(1, 0, 0, 0));
}

TEST_F(Chain, ResultingMatrixFollowsInheritedAndLoadedValues) {
    AddSetting("Own");
    Set("ColorTwist/ColorTwistEnable", "On", "Own");
    Set("ColorTwist/ColorTwistRow0", "2,0,0,10");
    // Row 0 was written in the base setting and is inherited by Own, but the twist is on only in
    // Own.
    EXPECT_THAT(ResultingRow(0), ElementsAre(1, 0, 0, 0));
    EXPECT_THAT(ResultingRow(0, "Own"), ElementsAre(2, 0, 0, 10));
    Set("ColorTwist/ColorTwistEnable", "On");
    Set("ColorTwist/ColorTwistEnable", "Off", "Own");
    Set("ColorTwist/ColorTwistRow1", "0,3,0,0");
    EXPECT_THAT(ResultingRow(1, "Own"), ElementsAre(0, 1, 0, 0));
    Set("ColorTwist/ColorTwistEnable", "On", "Own");

    SaveReopenAndLoad();
    EXPECT_THAT(ResultingRow(0), ElementsAre(2, 0, 0, 10));
    // Own never wrote row 1 itself: after loading, its result still has to be worked out from the
    // inherited value.
    EXPECT_THAT(ResultingRow(1, "Own"), ElementsAre(0, 3, 0, 0));
}

TEST_F(Chain, SwitchesShowWhatAppliesFromTheirFirstChangeOn) {
    // Before the first change the global mode and the channels both show; afterwards it is one or
    // the other.
    EXPECT_THAT(Shown(Feature("Mirror")), ElementsAre("MirrorOperationMode", "MirrorModeGlobal", "MirrorChannels"));
    Set("Mirror/MirrorOperationMode", "ChannelBased");
    EXPECT_THAT(Shown(Feature("Mirror")), ElementsAre("MirrorOperationMode", "MirrorChannels"));
    Set("Mirror/MirrorOperationMode", "Global");
    EXPECT_THAT(Shown(Feature("Mirror")), ElementsAre("MirrorOperationMode", "MirrorModeGlobal"));
    EXPECT_THAT(Shown(Feature("Mirror/MirrorChannels/Channel-2")), IsEmpty());

    // On comes first so that Off is a change and updates what is shown.
    for (const char* value : {"On", "Off"}) {
        Set("ScalerMode", value);
        Set("GainOffsetKnee/GainOffsetKneeEnable", value);
    }
    EXPECT_THAT(Shown(Feature("ScalerMode").GetParent()), ElementsAre("PixelFormat", "ScalerMode"));
    EXPECT_THAT(Shown(Feature("GainOffsetKnee")), ElementsAre("GainOffsetKneeEnable"));

    Set("ColorTwist/ColorTwistOutputCorrectionMatrixEnable", "On");
    // What belongs to the input matrix and the twist is hidden while they are off. The output
    // matrix shows its mode, but its rows only once that mode is User.
    EXPECT_THAT(
        Shown(Feature("ColorTwist")),
        ElementsAre("ColorTwistInputCorrectionMatrixEnable", "ColorTwistEnable",
                    "ColorTwistOutputCorrectionMatrixEnable", "ColorTwistOutputCorrectionMatrixMode",
                    "ColorTwistResultingMatrixRow0", "ColorTwistResultingMatrixRow1", "ColorTwistResultingMatrixRow2"));
    Set("ColorTwist/ColorTwistOutputCorrectionMatrixMode", "User");
    EXPECT_THAT(Shown(Feature("ColorTwist")), Contains("ColorTwistOutputCorrectionMatrixRow2"));

    EXPECT_EQ(Shown(Feature("WatermarkGenerator")).size(), 9U);
    Set("WatermarkGenerator/WatermarkColorMode", "User");
    // Changing the colour mode is enough to hide the rest, since the watermark itself is off.
    EXPECT_THAT(Shown(Feature("WatermarkGenerator")), ElementsAre("WatermarkEnable"));
    Set("WatermarkGenerator/WatermarkEnable", "On");
    EXPECT_THAT(Shown(Feature("WatermarkGenerator")),
                ElementsAre("WatermarkEnable", "WatermarkLayout", "WatermarkPositionMode", "WatermarkColorMode",
                            "WatermarkColorUser", "WatermarkThicknessMode"));

    // Unlike the watermark, the split hides its mode before anything in it has changed.
    EXPECT_THAT(Shown(Feature("ChannelSplit")), ElementsAre("ChannelSplitEnable"));
    Set("ChannelSplit/ChannelSplitEnable", "On");
    EXPECT_THAT(Shown(Feature("ChannelSplit")), ElementsAre("ChannelSplitEnable", "ChannelSplitMode"));
    Set("ChannelSplit/ChannelSplitMode", "ExtractSingle");
    EXPECT_THAT(Shown(Feature("ChannelSplit")), Contains("ChannelSplitChannelIndex"));
}

}  // namespace
}  // namespace kq::test
