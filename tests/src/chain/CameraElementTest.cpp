/*
 * Tests the camera element's automatic exposure and gain, its HDR settings and its brightness
 * measurement against a computed scene. SceneElement plays the camera: Execute derives a flat grey
 * from greyPerMs, exposure and gain, fills the buffer and runs the control, whose new values shape
 * later images, so the loop is closed. The fixture builds that element from `features`, and Settle
 * grabs enough images for the loop to come to rest. The last two tests check the measurement and
 * the control law on their own, with values worked out by hand.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "chain/CameraDeviceFuncObj.h"
#include "src/driver/TestDriver.h"

namespace kq::test {
namespace {

/// What the camera offers of the two features that the control drives.
struct SceneFeatures {
    double gainMin = -3;
    bool hasExposure = true;
};

/// Films a flat scene whose brightness follows exposure and gain.
class SceneElement : public CCameraDeviceFuncObj {
public:
    SceneElement(CDriver& driver, SceneFeatures features) : CCameraDeviceFuncObj(driver) {
        const ComponentRef camera =
            AddList(driver.Templates().setting, {.name = "Camera", .position = SettingEntry::Camera});
        // Starts at 0 dB unless the range begins above it: a gainMin of 2 starts at 2.
        AddDouble(camera, {.name = "Gain_dB",
                           .position = kGain,
                           .min = features.gainMin,
                           .max = 24,
                           .value = std::max(features.gainMin, 0.0)});
        const ComponentRef exposure =
            features.hasExposure
                ? AddInt(camera, {.name = "Expose_us", .position = kExpose, .min = 10, .max = 100'000, .value = 10'000})
                : ComponentRef();
        SetFeaturesList(camera);
        RegisterAutoControlFeatures({5, 2, 4, 3}, driver.Templates().aoi);
        UpdateAutoControlLimits(camera.FirstChild(), camera.ChildAt(kGain), exposure);
        AttachAutoControlHandler(
            AddMethod<&SceneElement::OnChanged>(driver.Templates().callbacks, *this, {"Changed@ii"}));
        RegisterHDRFeatures(6, 2, 3, true);
    }

    int Prepare(CProcHead& request) override {
        PrepareAutoControl(request, ibpfMono8);
        return errNone;
    }

    int Execute(CProcHead& request) override {
        auto& data = GetData<CCameraDeviceData>(request.Number());
        const ComponentRef camera = request.Setting().EntryAt(SettingEntry::Camera);
        // Under automatic control the image follows the controlled values, while the settings keep
        // what was written to them.
        const double gain = data.autoControl.on.gain ? ControlledGain() : camera.ChildAt(kGain).ReadDouble();
        const int exposure = data.autoControl.on.expose ? ControlledExposure() : camera.ChildAt(kExpose).ReadInt();
        Driver().InstallBuffer(data.captureLayout, {.format = ibpfMono8, .width = 8, .height = 8, .dataSize = 64});
        // Grey per ms, times ms, times the gain as a factor: 3.2 at 10'000 us and 12 dB is 32 *
        // 3.98, about 127. The product starts with a double, so an exposure of INT32_MAX does not
        // overflow.
        const double grey = std::min(greyPerMs * exposure / 1000 * std::pow(10, gain / 20), 255.0);
        std::memset(data.captureLayout.GetData(), static_cast<int>(std::lround(grey)), 64);
        request.currentLayout = &data.captureLayout;
        RunAutoControl(request, Driver().RequestCount());
        PassDownChain(request);
        return errNone;
    }

    RawFormat GetRawFormat(ComponentRef) override { return RawFormat::Mono; }
    using CCameraDeviceFuncObj::ControlledExposure;
    using CCameraDeviceFuncObj::ControlledGain;
    using CCameraDeviceFuncObj::GetData;

    double greyPerMs = 0;

private:
    static constexpr int kGain = 0;
    static constexpr int kExpose = 1;

    std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CCameraDeviceData>(); }

    void OnChanged(ComponentRef changed) {
        // For a change one level deeper, the list that holds it is taken, so that EntryAt starts
        // from a direct entry of Camera in both cases.
        const ComponentRef feature = changed.GetParent().GetName() == "Camera" ? changed : changed.GetParent();
        OnAutoControlParameterChanged(feature, feature.EntryAt(kGain), feature.EntryAt(kExpose));
    }
};

class CameraElement : public DriverTest {
protected:
    std::unique_ptr<CDeviceFuncObj> MakeElement(CDriver& driver) override {
        return std::make_unique<SceneElement>(driver, features);
    }
    // MakeElement reads this, so a test that changes it has to call Open() again.
    SceneFeatures features;

    SceneElement& Scene() const { return static_cast<SceneElement&>(*m_driver->DeviceElement()); }
    ComponentRef Camera(const std::string& path) const { return At("ImagingSubsystem/Setting/Base/Camera/" + path); }
    bool IsVisible(const std::string& path) const { return (Camera(path).GetFlags() & ComponentFlag::Invisible) == 0; }

    /// The grey value of the last of many images.
    int Settle(double greyPerMs) {
        Scene().greyPerMs = greyPerMs;
        int grey = -1;
        // The scene is flat, so the first pixel speaks for the image. Unlocking makes the request
        // available for a later grab.
        for (int frame = 0; frame < 240; ++frame) {
            const int request = Grab();
            grey = Pixels(request).front();
            Unlock(request);
        }
        return grey;
    }
};

TEST_F(CameraElement, AutomaticExposureConvergesAndLeavesItsValueBehind) {
    EXPECT_FALSE(IsVisible("AutoControlParameters"));
    // A grey of 128 takes 32'000 us at 4 per ms, which needs the raised limit, and 1280 us at 100
    // per ms. The setting stays at 10'000 until the control is switched off, which writes the
    // controlled value into it.
    Camera("AutoControlParameters/ExposeUpperLimit_us").WriteInt(100'000);
    Camera("AutoExposeControl").WriteInt(1);
    EXPECT_TRUE(IsVisible("AutoControlParameters"));
    EXPECT_NEAR(Settle(4), 128, 2);
    EXPECT_NEAR(Settle(100), 128, 2);
    EXPECT_EQ(Camera("Expose_us").ReadInt(), 10'000);
    Camera("AutoExposeControl").WriteInt(0);
    EXPECT_NEAR(Camera("Expose_us").ReadInt(), 1280, 25);
}

TEST_F(CameraElement, DataOfANegativeRequestNumberIsRefused) {
    EXPECT_THROW(Scene().GetData(-1), std::out_of_range);
    EXPECT_THROW(Scene().GetData(-2), std::out_of_range);
    EXPECT_NE(Scene().GetData(0), nullptr);
}

TEST_F(CameraElement, GainIsSpentLastAndGivenBackFirst) {
    Camera("AutoExposeControl").WriteInt(1);
    Camera("AutoGainControl").WriteInt(1);
    // At 3.2 per ms, the full 10'000 us give 32, so a factor of 4 is missing, or 12.04 dB. At 32
    // per ms, 4000 us suffice without gain.
    EXPECT_NEAR(Settle(3.2), 128, 2);
    EXPECT_EQ(Scene().ControlledExposure(), 10'000);
    EXPECT_NEAR(Scene().ControlledGain(), 12, 0.2);
    EXPECT_NEAR(Settle(32), 128, 2);
    EXPECT_NEAR(Scene().ControlledExposure(), 4000, 80);
    EXPECT_NEAR(Scene().ControlledGain(), 0, 0.01);
}

TEST_F(CameraElement, ABlackImageDrivesALongExposureToItsLimitWithoutOverflow) {
    // The maximum is raised first, since the value has to lie within it.
    Camera("AutoControlParameters/ExposeUpperLimit_us").WriteInt(INT32_MAX, ValueIndex::Max).WriteInt(INT32_MAX);
    Camera("AutoExposeControl").WriteInt(1);
    // No exposure brightens a grey of 0, so the control keeps asking for more and has to stop at
    // the limit instead of wrapping round.
    Settle(0);
    EXPECT_EQ(Scene().ControlledExposure(), INT32_MAX);
}

TEST_F(CameraElement, LimitsStayInsideWhatTheCameraOffersAndAMissingFeatureIsNoFailure) {
    // Reopens with gain from 2 to 24 dB, which both gain limits have to respect, and without
    // exposure, whose limit then reads 0.
    features = {.gainMin = 2, .hasExposure = false};
    ASSERT_NO_THROW(Open());
    const ComponentRef lower = Camera("AutoControlParameters/GainLowerLimit_dB");
    EXPECT_EQ(lower.ReadDouble(), 2.0);
    EXPECT_EQ(lower.ReadDouble(ValueIndex::Min), 2.0);
    EXPECT_EQ(Camera("AutoControlParameters/GainUpperLimit_dB").ReadDouble(), 24.0);
    EXPECT_EQ(Camera("AutoControlParameters/ExposeUpperLimit_us").ReadInt(), 0);
}

TEST_F(CameraElement, OnlyTheKneePointsInUseAreShown) {
    // In order: the mode, the knee point count, a value of the first knee point, and the second
    // knee point. Fixed2 leaves just the mode visible.
    const auto shown = [this] {
        return std::vector{IsVisible("HDRControl/HDRMode"), IsVisible("HDRControl/HDRKneePointCount"),
                           IsVisible("HDRControl/HDRKneePoints/HDRKneePoint-0/HDRExposure_ppm"),
                           IsVisible("HDRControl/HDRKneePoints/HDRKneePoint-1")};
    };
    Camera("HDRControl/HDREnable").WriteString("On");
    Camera("HDRControl/HDRMode").WriteString("Fixed2");
    EXPECT_THAT(shown(), testing::ElementsAre(true, false, false, false));
    Camera("HDRControl/HDRMode").WriteString("User");
    EXPECT_THAT(shown(), testing::ElementsAre(true, true, true, false));
    Camera("HDRControl/HDREnable").WriteString("Off");
    EXPECT_THAT(shown(), testing::Each(false));
}

TEST_F(CameraElement, TheAverageStaysInsideTheImage) {
    const std::vector<uint8_t> bytes = {0x10, 0x21, 0x30, 0x40, 0x53, 0x60, 0x70, 0x80};
    // The area is first cut to the image's size and then moved inside: {1, 1, 9, 1} becomes two
    // pixels from column 0 of row 1, and {-5, 7, 1, 1} the pixel at column 0 of row 1. An area
    // without width has no average.
    const struct {
        TBufferPixelFormat format;
        MeasuringArea area;
        std::optional<double> average;
    } cases[] = {
        {ibpfMono8, {1, 0, 1, 2}, (0x21 + 0x40) / 2.0},
        {ibpfMono8, {-5, 7, 1, 1}, 0x30},
        {ibpfMono8, {0, 0, 0, 2}, std::nullopt},
        {ibpfMono16, {1, 1, 9, 1}, (0x6053 + 0x8070) / 2.0},
        {ibpfMono12Packed_V2, {0, 0, 2, 1}, (0x102 + 0x301) / 2.0},
        {ibpfNonStandardMono12Packed_V1, {1, 1, 1, 1}, 0x603},
        {ibpfYUV422Packed, {0, 0, 2, 2}, std::nullopt},
    };
    // Packed pixels share the middle one of three bytes: 10 21 30 holds 0x102 and 0x301, and the
    // second pixel of 40 53 60 is 0x603.
    for (const auto& [format, area, average] : cases) {
        CImageLayout2D image;
        m_driver->InstallBuffer(image, {.format = format, .width = 2, .height = 2});
        // The largest image here takes all 8 bytes; a larger one would read past the end of the
        // vector.
        std::memcpy(image.GetData(), bytes.data(), image.GetDataSize());
        EXPECT_EQ(MeasureAverage(image, area), average) << CImageLayout2D::GetPixelFormatAsString(format);
    }
}

TEST(AutoControlController, FollowsTheVelocityLaw) {
    CAutoControlController controller;
    controller.SetParameters({1.0, 850, 0});
    // 12800 is 128 / 0.01: the output stops just short of the wanted value, which keeps the
    // divisor above zero.
    EXPECT_NEAR(controller.Step(128, 0), 12800, 1e-6);
    // The coefficients are 0.5 + 0.25 + 0.2, 0.25 - 0.5 - 0.4, and 0.2.
    controller.SetParameters({0.5, 0.1, 0.01});
    // The errors 20, 10 and 0 add 0.95 * 20 = 19, then 9.5 - 13 = -3.5, then -6.5 + 4 = -2.5, so
    // the output is 19, 15.5 and 13. This requires that SetParameters drops the history of the
    // step before.
    EXPECT_NEAR(controller.Step(100, 80), 100 / (100 - 19.0), 1e-9);
    EXPECT_NEAR(controller.Step(100, 90), 100 / (100 - 15.5), 1e-9);
    EXPECT_NEAR(controller.Step(100, 100), 100 / (100 - 13.0), 1e-9);
}

}  // namespace
}  // namespace kq::test
