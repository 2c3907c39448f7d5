/*
 * Drives Bayer conversion and white balance through the camera's features and compares the pixels
 * that come out. The fixture serves an 8 x 6 mosaic of one flat tint, so a single pixel shows
 * which gains and which conversion it got. Tests write features and then either call Shoot() for
 * one image, or queue several requests, call Release() and collect them, which shows what each
 * request kept from the time it was queued. A calibration is armed through a feature and used up
 * by the next request.
 */
#include "src/processing/StepTest.h"

namespace kq::test {
namespace {

using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::Not;

constexpr std::array kTinted{50, 100, 80};

class BayerStep : public StepTest {
protected:
    void SetUp() override {
        StepTest::SetUp();
        // Served only after the base class has opened the camera, so the visible features are
        // those of a mono camera until UpdateInfoFlags() runs.
        Serve(FlatMosaic(ibpfMono8, 8, 6, kTinted));
    }

    void Calibrate() const { Set("WhiteBalanceCalibration", "Calibrate Next Frame"); }
    std::string Outcome() const { return Get("WhiteBalanceSettings-1/WBResult"); }

    std::vector<double> Gains() const {
        const auto gain = [this](const char* name) {
            return Feature(std::string("WhiteBalanceSettings-1/") + name).ReadDouble();
        };
        return {gain("RedGain"), gain("GreenGain"), gain("BlueGain")};
    }
};

TEST_F(BayerStep, ProcessingAndDestinationDecideTheResult) {
    struct Case {
        TBufferPixelFormat mosaic;
        const char* processing;
        const char* mode;
        const char* destination;
        TBufferPixelFormat format;
        int height;
        // Samples in memory order, so ibpfRGB888Packed starts with blue. Mono10 samples lose two
        // bits in an 8-bit destination: 50, 100 and 80 become 12, 25 and 20. YUV422 starts with
        // the luma, 0.299 * 50 + 0.587 * 100 + 0.114 * 80 = 83.
        std::vector<int> firstPixel;
    };
    const Case cases[] = {
        {ibpfMono8, "Auto", "Auto", "Auto", ibpfRGBx888Packed, 6, {80, 100, 50}},
        {ibpfMono12, "Auto", "AdaptiveEdgeSensing", "Auto", ibpfRGB121212Packed, 6, {80, 100, 50}},
        {ibpfMono8, "Auto", "LinearPacked", "RGB888Packed", ibpfRGB888Packed, 3, {80, 100, 50}},
        {ibpfMono10, "Auto", "Auto", "BGR888Packed", ibpfBGR888Packed, 6, {12, 25, 20}},
        {ibpfMono8, "Auto", "Auto", "RGBx888Planar", ibpfRGBx888Planar, 6, {50}},
        {ibpfMono10, "Auto", "LinearPacked", "RGBx888Planar", ibpfRGBx888Planar, 3, {12}},
        {ibpfMono8, "Auto", "Auto", "YUV422Packed", ibpfYUV422Packed, 6, {83, 127}},
        {ibpfMono8, "Auto", "Auto", "YUV444Packed", ibpfYUV444Packed, 6, {50, 128, 128}},
        {ibpfMono8, "Auto", "Auto", "Raw", ibpfMono8, 6, {50}},
        {ibpfMono12, "Raw", "Auto", "Auto", ibpfMono12, 6, {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.processing) + " " + c.mode + " " + c.destination);
        Serve(FlatMosaic(c.mosaic, 8, 6, kTinted));
        Set("ColorProcessing", c.processing);
        Set("BayerConversionMode", c.mode);
        Set("PixelFormat", c.destination);
        const Picture picture = Shoot();
        EXPECT_EQ(picture.format, c.format);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.Pixel(0, 0), c.firstPixel);
    }
}

TEST_F(BayerStep, GreyPlanesAndSharpening) {
    Set("ColorProcessing", "RawToPlanes");
    const Picture planes = Shoot();
    // One corner from each quarter of the image: RawToPlanes sorts the mosaic into four planes of
    // 4 x 3, and the test leaves their order open.
    EXPECT_THAT((std::vector{planes.samples[0], planes.samples[7], planes.samples[40], planes.samples[47]}),
                testing::UnorderedElementsAre(50, 100, 100, 80));
    EXPECT_EQ(planes.samples[0], planes.samples[3]);

    Set("Filter", "Sharpen");
    const int centre = planes.Pixel(3, 1)[0];
    // Pixel (3, 1) is at the edge of its plane, so three of its eight neighbours belong to the
    // next plane. With 50 beside 100 this expects 50 + 3 * (50 - 100) / 8 = 31.25.
    EXPECT_NEAR(Shoot().Pixel(3, 1)[0], centre + 3 * (centre - planes.Pixel(4, 1)[0]) / 8.0, 0.5);

    Set("ColorProcessing", "ColorBayerToMono");
    // 1600 in 12 bits is 100 in 8 bits, and the sharpening that is still on leaves a flat image as
    // it is.
    Serve(FlatMosaic(ibpfMono12, 8, 6, {1600, 1600, 1600}));
    EXPECT_THAT(Shoot().samples, Each(100));
    EXPECT_THAT(Camera().accepted, Not(Contains(ibpfRGBx888Packed)));
}

TEST_F(BayerStep, ConverterGoesByTheImageWhenThereWasNoMosaicAfterAll) {
    Serve(Draw(ibpfMono8, 4, 2, [](int, int) { return 7; }));
    Set("ColorProcessing", "ColorBayer");
    Set("PixelFormat", "RGBx888Packed");
    const Picture picture = Shoot();
    EXPECT_EQ(picture.format, ibpfRGBx888Packed);
    EXPECT_THAT(picture.Pixel(3, 1), ElementsAre(7, 7, 7));
}

TEST_F(BayerStep, EachQueuedRequestKeepsItsOwnGainsAndImage) {
    const int daylight = AddSetting("Daylight");
    Set("WhiteBalance", "DayLight", "Daylight");
    const int first = Queue();
    Set("WhiteBalanceSettings-1/RedGain", "2");
    // Uses the setting with the daylight preset, whose own gains apply: the red gain just written
    // leaves red at 50 here.
    const int second = Queue(daylight);
    const int third = Queue();
    Release();
    for (const int number : {first, second, third}) {
        ASSERT_EQ(WaitFor(), number);
    }
    EXPECT_THAT(PictureOf(first).Pixel(2, 2), ElementsAre(80, 100, 50));
    EXPECT_THAT(PictureOf(second).Pixel(2, 2), ElementsAre(142, 114, 50));
    EXPECT_THAT(PictureOf(third).Pixel(2, 2), ElementsAre(80, 100, 100));
}

TEST_F(BayerStep, CalibrationMakesGreyAndASecondOneChangesNothing) {
    Set("WhiteBalanceSettings-1/TotalGain", "2");
    // The repeated Mono12 calibrates once more with gains already in force. They have to be
    // measured on the raw mosaic, as an image already made grey would give gains of 1.
    for (const TBufferPixelFormat format : {ibpfMono8, ibpfMono12, ibpfMono12}) {
        Serve(FlatMosaic(format, 8, 6, kTinted));
        Calibrate();
        Queue();
        // The mode falls back when the request is queued, not when its image arrives, so the next
        // request does not calibrate as well.
        EXPECT_EQ(Get("WhiteBalanceCalibration"), "Off");
        Queue();  // prepared before there is a result
        Release();
        // The gains bring each channel to 100 and TotalGain doubles that; Gains() does not include
        // it.
        EXPECT_THAT(Take().Pixel(2, 2), Each(200));
        EXPECT_THAT(Take().Pixel(2, 2), Each(200));
        EXPECT_THAT(Shoot().Pixel(2, 2), Each(200));
        EXPECT_THAT(Gains(), ElementsAre(2.0, 1.0, 1.25));
        EXPECT_EQ(Outcome(), "OK");
    }
}

TEST_F(BayerStep, FailedCalibrationKeepsTheGainsAndDoesNotBlockTheNext) {
    const std::function<void()> failures[] = {
        [&] {  // blue would need a gain of 20
            Serve(FlatMosaic(ibpfMono8, 8, 6, {25, 100, 5}));
            Shoot();
        },
        [&] {
            Set("WhiteBalanceSettings-1/WBAoiMode", "UseAoi");
            Set("WhiteBalanceSettings-1/WBAoi/W", "0");
            Shoot();
            // Back to the whole image, or the calibration that must succeed below would have an
            // empty area too.
            Set("WhiteBalanceSettings-1/WBAoiMode", "Full");
        },
        [&] {
            Queue();
            Camera().Deliver(TRequestResult::Timeout);
            Unlock(WaitFor());
            Release();
        },
    };
    for (const auto& failure : failures) {
        const std::vector<double> before = Gains();
        Calibrate();
        failure();
        EXPECT_EQ(Outcome(), "Unknown error");
        EXPECT_EQ(Gains(), before);

        Serve(FlatMosaic(ibpfMono8, 8, 6, kTinted));
        Calibrate();
        EXPECT_THAT(Shoot().Pixel(2, 2), Each(100));
        EXPECT_EQ(Outcome(), "OK");
    }
}

TEST_F(BayerStep, PresetIgnoresACalibration) {
    Set("WhiteBalance", "BlueSky");
    Calibrate();
    // Blue 80 * 1.5, green 100 * 1.1 and red unchanged, which are the preset's gains and not the 2
    // and 1.25 of a calibration.
    EXPECT_THAT(Shoot().Pixel(2, 2), ElementsAre(120, 110, 50));
    EXPECT_EQ(Outcome(), "Unknown");
}

TEST_F(BayerStep, FeaturesShowOnlyWhereTheyApply) {
    const ComponentRef processing = Feature("Filter").GetParent();
    EXPECT_THAT(Shown(processing), Not(Contains("WhiteBalance"))) << "it was opened as a mono camera";
    m_driver->UpdateInfoFlags();
    EXPECT_THAT(Shown(processing), IsSupersetOf({"BayerConversionMode", "WhiteBalance", "WhiteBalanceCalibration",
                                                 "WhiteBalanceSettings-1", "Filter"}));

    Set("WhiteBalance", "User2");
    EXPECT_THAT(Shown(processing), Not(Contains("WhiteBalanceSettings-1")));
    EXPECT_THAT(Shown(Feature("WhiteBalanceSettings-2")), Not(Contains("WBAoi")));
    Set("WhiteBalanceSettings-2/WBAoiMode", "UseAoi");
    EXPECT_THAT(Shown(Feature("WhiteBalanceSettings-2")), Contains("WBAoi"));

    Set("WhiteBalance", "DayLight");
    Set("ColorProcessing", "RawToPlanes");
    EXPECT_THAT(Shown(processing),
                Each(Not(testing::AnyOf("BayerConversionMode", "WhiteBalanceCalibration", "WhiteBalanceSettings-2"))));
}

}  // namespace
}  // namespace kq::test
