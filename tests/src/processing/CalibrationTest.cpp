// Defective pixels, dark current and flat field, as a client uses them.

#include <thread>

#include "src/processing/StepTest.h"

namespace kq::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

// Two pixels keep the dark-current correction easy to follow. It adds the mean of the calibration
// image minus the pixel: Row(10, 30) has a mean of 20 and gives +10 and -10, so a grey of 100
// becomes 110 and 90.
Picture Row(int first, int second) {
    return {ibpfMono8, 2, 1, {first, second}};
}

class Calibration : public StepTest {
protected:
    ComponentRef Record(const std::string& step) const {
        return At("ImagingSubsystem/DeviceSpecificData/" + step + "FilterParameter");
    }

    void StartDarkCalibration(int frames) const {
        Set("DarkCurrentFilter/CalibrationImageCount", std::to_string(frames));
        Set("DarkCurrentFilter/Mode", "Calibrate");
    }

    void ShootAndFail(TRequestResult result) const {
        const int number = Queue();
        Camera().Deliver(result);
        Release();
        ASSERT_EQ(WaitFor(), number);
        Unlock(number);
    }

    /// What the dark-current correction in force makes of a grey of 100.
    std::vector<int> CorrectedGrey() const {
        // Replaces the served image and leaves the mode On, so a test that goes on calibrating has
        // to set both again.
        Serve(Row(100, 100));
        Set("DarkCurrentFilter/Mode", "On");
        return Shoot().samples;
    }
};

TEST_F(Calibration, RemovesASensorsPatternAlsoAfterReopening) {
    for (const TBufferPixelFormat format : {ibpfMono8, ibpfMono12, ibpfMono16}) {
        SCOPED_TRACE(format);
        Open();
        const int unit = format == ibpfMono8 ? 1 : format == ibpfMono12 ? 4 : 200;
        // One hot pixel, a darker upper half, and odd rows that are twice as sensitive.
        const auto sensor = [&](int light) {
            return Draw(format, 6, 4, [&](int x, int y) {
                return x == 3 && y == 1 ? 255 : y / 2 + unit * light * (y % 2 == 0 ? 1 : 2);
            });
        };
        Serve(sensor(0));
        Set("DefectivePixelsFilter/Mode", "Calibrate leaky pixel");
        Shoot();
        EXPECT_EQ(Get("DefectivePixelsFilter/Mode"), "Off");
        Set("DefectivePixelsFilter/Mode", "Replace 3x1 average");
        for (const auto& [step, light] : {std::pair{"DarkCurrent", 0}, {"FlatField", 64}}) {
            const std::string mode = std::string(step) + "Filter/Mode";
            Serve(sensor(light));
            Set(mode, "Calibrate");
            // No count was written, so the default of five frames applies; the mode falls back to
            // Off with the last one.
            for (int frame = 0; frame < 5; ++frame) {
                EXPECT_EQ(Get(mode), "Calibrate");
                Shoot();
            }
            EXPECT_EQ(Get(mode), "Off");
            Set(mode, "On");
        }
        Serve(sensor(20));
        // Light 64 gave rows of 64 and 128 units with a mean of 96. The rows of 20 and 40 units
        // thus become 20 * 96 / 64 = 30 and 40 * 96 / 128 = 30.
        EXPECT_THAT(Shoot().samples, Each(30 * unit));

        SaveReopenAndLoad();
        Serve(sensor(20));
        // Nothing is calibrated again here, so the same result has to come from what was saved.
        EXPECT_THAT(Shoot().samples, Each(30 * unit));
        EXPECT_EQ(Get("DefectivePixelsFilter/DefectivePixelsFound"), "1");
    }
}

TEST_F(Calibration, ResetEmptiesTheDefectListButNotItsRecord) {
    Serve(Row(7, 200));
    Set("DefectivePixelsFilter/Mode", "Calibrate leaky pixel");
    Shoot();
    Set("DefectivePixelsFilter/Mode", "Reset Calibration Data");
    EXPECT_EQ(Get("DefectivePixelsFilter/Mode"), "Off");
    EXPECT_EQ(Get("DefectivePixelsFilter/DefectivePixelsFound"), "0");
    Set("DefectivePixelsFilter/Mode", "Replace 3x1 average");
    EXPECT_THAT(Shoot().samples, ElementsAre(7, 200));

    SaveReopenAndLoad();
    Serve(Row(7, 200));
    // The record outlived the reset, so the pixel counts as defective again and takes the value of
    // its only neighbour.
    EXPECT_THAT(Shoot().samples, ElementsAre(7, 7));

    const int64_t counter = Feature("DefectivePixelsFilter").GetChangeCounter();
    Shoot();
    EXPECT_EQ(Feature("DefectivePixelsFilter").GetChangeCounter(), counter) << "every request would read its setting";
}

TEST_F(Calibration, QueuedCalibrationsEndEachWithItsOwnFrames) {
    Camera().Serve({Row(10, 30), Row(20, 24), Row(100, 100)});
    StartDarkCalibration(1);
    Queue();
    EXPECT_EQ(Get("DarkCurrentFilter/Mode"), "Off");
    StartDarkCalibration(1);
    Queue();
    Set("DarkCurrentFilter/Mode", "On");
    Queue();
    Release();
    Take();
    Take();
    // Only Row(20, 24) counts, with +2 and -2. The first calibration would give 110 and 90, both
    // frames averaged 106 and 94.
    EXPECT_THAT(Take().samples, ElementsAre(102, 98));
}

TEST_F(Calibration, CountsOnlyWholeFramesAndKeepsTheOldCorrectionUntilItEnds) {
    Serve(Row(10, 30));
    StartDarkCalibration(1);
    Shoot();
    const std::vector<uint8_t> record = Record("DarkCurrent").ReadBinary();
    StartDarkCalibration(1);
    ShootAndFail(TRequestResult::Timeout);
    // A calibration that got no whole frame leaves the record as it was.
    EXPECT_EQ(Record("DarkCurrent").ReadBinary(), record);

    StartDarkCalibration(3);
    Serve(Row(0, 200));
    ShootAndFail(TRequestResult::Timeout);
    ShootAndFail(TRequestResult::FrameIncomplete);
    Serve(Row(20, 24));
    Shoot();
    // Only one of the three frames was whole, so the old +10 and -10 still apply.
    EXPECT_THAT(CorrectedGrey(), ElementsAre(110, 90));

    Set("DarkCurrentFilter/Mode", "Calibrate");
    Serve(Row(20, 32));
    Shoot();
    ShootAndFail(TRequestResult::Aborted);
    EXPECT_EQ(Get("DarkCurrentFilter/Mode"), "Off");
    // The calibration resumed with the frame it already had: (20, 24) and (20, 32) average to (20,
    // 28), which gives +4 and -4. Starting over with (20, 32) alone would give 106 and 94. The
    // aborted request ends the calibration without adding a frame.
    EXPECT_THAT(CorrectedGrey(), ElementsAre(104, 96));
}

TEST_F(Calibration, ColourImagesAndDamagedRecordsAreRefusedAndCaptureGoesOn) {
    Serve({ibpfRGB888Packed, 1, 1, {1, 2, 3}});
    StartDarkCalibration(1);
    EXPECT_EQ(Single(), errInvalidParameter);
    EXPECT_THAT(Record("DarkCurrent").ReadBinary(), IsEmpty());

    const std::vector<uint8_t> whole{0xFF, 0, 0xFF, 0, 8, 0, 0, 0, 0xFD, 0xFF, 5, 0};
    // Only the full 12 bytes correct anything. Cut to 11 or 5 they count as no record, and the
    // grey stays at 100.
    for (const size_t size : {12, 11, 5}) {
        Record("DarkCurrent").WriteBinaryString(whole.data(), size);
        Record("Defective").WriteBinaryString(whole.data(), size);
        Set("DefectivePixelsFilter/Mode", "Replace 3x3 median");
        SaveReopenAndLoad();
        EXPECT_EQ(CorrectedGrey(), size == 12 ? std::vector({103, 95}) : std::vector({100, 100}));
    }
}

TEST_F(Calibration, ClientMayResetAndLoadWhileImagesAreCorrected) {
    Serve(Row(10, 200));
    const std::vector where{TextCell("Busy"), IntCell(StorageFlag::Registry), IntCell(StorageScope::User)};
    StartDarkCalibration(1);
    Shoot();
    Set("DarkCurrentFilter/Mode", "On");
    Set("LUTOperations/LUTEnable", "On");
    ASSERT_EQ(Call(MethodEntry::SaveSettings, where), 0);
    // Declared after the data it uses. Its destructor requests a stop and joins, so the client
    // also ends when a failed ASSERT leaves the test early.
    const std::jthread client([&](const std::stop_token& stop) {
        for (int round = 0; round < 200 && !stop.stop_requested(); ++round) {
            Set("DefectivePixelsFilter/Mode", "Calibrate leaky pixel");
            Set("LUTOperations/LUTs/LUT-1/Gamma", "2");
            Set("DefectivePixelsFilter/Mode", "Reset Calibration Data");
            EXPECT_EQ(Call(MethodEntry::LoadSettings, where), 0);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        // Row(10, 200) has a mean of 105, so both pixels become 105 as long as the dark-current
        // correction stays whole during the reloads.
        ASSERT_THAT(Shoot().samples, Each(105));
    }
}

}  // namespace
}  // namespace kq::test
