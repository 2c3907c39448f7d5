// The workers that correct a sensor's faults, and their records.

#include "filters/correction/CalibrationRecord.h"
#include "filters/correction/FltDefectivePixel.h"
#include "filters/correction/FltPixelCorrection.h"
#include "src/filters/ChannelModel.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Defects = std::vector<Defect>;

TEST(CalibrationRecord, PayloadStartsWhereTheTagSays) {
    // The first four bytes are the tag, the next four a little-endian offset. After FF 00 FF 00
    // the offset counts from the start of the record, so 6 takes in two header bytes; after 78 56
    // 34 12 it counts from byte 8, so 1 leads to byte 9. The payload is empty for an offset past
    // the end, for 0xFFFFFFF9, which would wrap to 1 when 8 is added in 32 bits, for another tag,
    // and for a record shorter than its header.
    const std::pair<Bytes, Bytes> cases[] = {
        {{0xFF, 0, 0xFF, 0, 8, 0, 0, 0, 1, 2}, {1, 2}},
        {{0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 1, 2}, {2}},
        {{0xFF, 0, 0xFF, 0, 6, 0, 0, 0, 1}, {0, 0, 1}},
        {{0xFF, 0, 0xFF, 0, 10, 0, 0, 0, 1}, {}},
        {{0x78, 0x56, 0x34, 0x12, 0xF9, 0xFF, 0xFF, 0xFF, 1, 2}, {}},
        {{4, 3, 2, 1, 8, 0, 0, 0, 1, 2}, {}},
        {{0xFF, 0, 0xFF, 0, 0, 0, 0}, {}},
    };
    for (const auto& [record, payload] : cases) {
        EXPECT_THAT(PayloadOf(record).bytes, testing::ElementsAreArray(payload));
    }
}

TEST(CalibrationRecord, DefectsArePackedInTwelveBits) {
    // x takes the low 12 bits and y the next 12, so {1, 2} is 0x002001, stored as 01 20 00 from
    // byte 24 on. 4096 needs 13 bits, so that defect is left out.
    const Bytes record = BuildDefectRecord(Defects{{1, 2}, {4096, 7}, {3, 4}});
    EXPECT_THAT(record, testing::ElementsAreArray({0xFF, 0, 0xFF, 0, 8, 0, 0, 0, 12, 0,    4, 0, 0,    0, 0, 0,
                                                   0,    0, 0,    0, 0, 0, 0, 0, 1,  0x20, 0, 3, 0x40, 0, 0, 0}));
    Defects defects;
    // The size is 24 + 3 * n, raised to the next higher multiple of 4: 27 gives 28, and 36 gives
    // 40 since at least one byte follows the last defect. The loop builds records of zero to five
    // defects; the first one added has x = 4095, the largest that fits.
    for (const size_t size : {28, 28, 32, 36, 40, 40}) {
        EXPECT_EQ(BuildDefectRecord(defects).size(), size);
        EXPECT_EQ(ParseDefectRecord(BuildDefectRecord(defects)), defects);
        defects.push_back({4095 - 77 * static_cast<int>(defects.size()), 0xA5A});
    }
    // Without its last byte the record yields just the first defect. Cut at byte 24, where the
    // defects would begin, it is no record at all, which differs from an empty list.
    EXPECT_EQ(ParseDefectRecord(std::span(record).first(31)), (Defects{{1, 2}}));
    EXPECT_EQ(ParseDefectRecord(std::span(record).first(24)), std::nullopt);
}

class DefectivePixels : public WorkerTest {
protected:
    // Returns the list as the worker records it after the search, including defects that were in
    // it before. value() throws if the record can't be parsed, which fails the test.
    Defects Search(TestImage& image, const DefectivePixelsSetup& setup) {
        worker.SetUp(setup);
        Execute(worker, image.layout);
        return ParseDefectRecord(worker.TakeRecord()).value();
    }

    // Declared before the worker, which is constructed with a reference to it.
    DefectList list;
    CFltDefectivePixel worker{list};
};

/// With the neighbours that lie in the image, unless there is none in a direction that the mode needs.
void Replace(const ChannelView& image, Defect defect, int distance, bool median) {
    std::vector<int> values;
    bool beside = false;
    bool aboveOrBelow = false;
    // Column 1 and row 1 are the defect itself. The average looks at row 1 alone, the median at
    // all three rows.
    ForEachPixel({3, 3}, [&](int column, int row) {
        const Defect at{defect.x + (column - 1) * distance, defect.y + (row - 1) * distance};
        if (at != defect && at.x >= 0 && at.x < image.size.width && at.y >= 0 && at.y < image.size.height &&
            (median || row == 1)) {
            values.push_back(image.Get(at.x, at.y));
            beside |= column != 1;
            aboveOrBelow |= row != 1;
        }
    });
    std::ranges::sort(values);
    // The median needs a neighbour in another column and one in another row; the average needs
    // just one at its side. Otherwise the defect keeps its value.
    if (beside && (aboveOrBelow || !median)) {
        // With an even count this is the mean of the middle two, rounded down: 10 and 13 give 11.
        // With an odd count both indices name the same element. For the average's one or two
        // neighbours it is therefore their plain mean.
        image.Set(defect.x, defect.y, (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2);
    }
}

TEST_F(DefectivePixels, ReplacementEqualsTheModel) {
    Defects defects;
    // Since 3 and 8 share no factor, x * 3 % 8 visits each column of a row once, in the order 0,
    // 3, 6, 1, 4, 7, 2, 5. The model replaces in place and in this order, so later defects read
    // neighbours that were already replaced, and the worker has to do the same.
    ForEachPixel({8, 6}, [&](int x, int y) { defects.push_back({x * 3 % 8, y}); });
    list.Replace(defects);
    for (const int variant : {0, 1, 2, 3}) {
        const bool median = variant % 2 != 0;
        const int distance = 1 + variant / 2;
        worker.SetUp({median ? DefectivePixelsMode::Median3x3 : DefectivePixelsMode::Average3x1});
        ForEachImage(worker, [&](TestImage& image) {
            // The setup doesn't mention the distance. It is this attribute that makes the worker
            // take neighbours two pixels away, where a mosaic has the same colour again.
            image.layout.SetAttributes({distance == 2 ? std::optional(2) : std::nullopt});
            Bytes expected = image.bytes;
            const ChannelView view = ChannelsOf(image.layout, expected)[0];
            for (const Defect defect : defects) {
                if (defect.x < view.size.width && defect.y < view.size.height) {
                    Replace(view, defect, distance, median);
                }
            }
            Execute(worker, image.layout);
            EXPECT_TRUE(SameBytes(image.bytes, expected));
        });
    }
}

TEST_F(DefectivePixels, SearchesAddWhatIsBeyondTheirLimitsUntilTheListIsFull) {
    // At a limit of 50 the sample 50 passes and 51 is a defect. 300 is one too, but {2, 0} is
    // already in the list and must not appear twice.
    TestImage dark(ibpfMono12, {3, 1}, {50, 51, 300});
    list.Replace({{2, 0}});
    EXPECT_EQ(Search(dark, {DefectivePixelsMode::SearchLeaky, 50}), (Defects{{2, 0}, {1, 0}}));

    // Red averages 200; pooled with it, every blue pixel would count as cold.
    TestImage bright(ibpfMono8, {6, 2}, {90, 169, 90, 176, 90, 255, 20, 90, 20, 90, 20, 90});
    // With GR the red samples are 169, 176 and 255. Against their mean of 200, 169 counts as cold
    // and 176 doesn't. Green and blue are uniform, so they yield nothing.
    bright.layout.SetAttribute(ilaBayerParity, bmpGR);
    list.Replace({});
    EXPECT_EQ(Search(bright, {DefectivePixelsMode::SearchCold}), (Defects{{1, 0}}));
    // The list isn't cleared here: it still holds the red pixel, and neither this image nor the
    // single pixel below adds to it.
    EXPECT_EQ(Search(dark, {DefectivePixelsMode::SearchCold}).size(), 1U);
    TestImage column(ibpfMono8, {1, 1});
    EXPECT_EQ(Search(column, {DefectivePixelsMode::SearchCold}).size(), 1U);

    // There are 10000 pixels, but the list stops at 1001 entries. The second search finds it full
    // and leaves the count as it is.
    TestImage noise(ibpfMono8, {100, 100});
    EXPECT_EQ(Search(noise, {DefectivePixelsMode::SearchLeaky, 50}).size(), 1001U);
    EXPECT_EQ(Search(noise, {DefectivePixelsMode::SearchCold}).size(), 1001U);
}

class PixelCorrection : public WorkerTest {
protected:
    /// The record's payload.
    Bytes Calibrate(CFltPixelCorrectionBase& worker, std::initializer_list<TestImage*> frames) {
        // The sums gather over the frames and are handed to the worker again before each one. The
        // first 8 bytes of the finished record are its header and are cut off.
        CalibrationSums sums;
        worker.SetMode(PixelCorrectionMode::Calibrate);
        for (TestImage* frame : frames) {
            worker.SetSums(&sums);
            Execute(worker, frame->layout);
        }
        const Bytes record = worker.FinishCalibration(logger, sums).value();
        return {record.begin() + 8, record.end()};
    }

    // Both workers refer to this one correction, so a test that replaces it changes the data for
    // either.
    CorrectionImage correction;
    CFltDarkCurrent dark{correction};
    CFltFlatField flat{correction};
};

TEST_F(PixelCorrection, CalibrationGivesTheKnownValues) {
    TestImage first(ibpfMono8, {3, 1}, {10, 12, 14});
    TestImage second(ibpfMono8, {3, 1}, {11, 12, 15});
    TestImage mosaic(ibpfMono8, {2, 2}, {100, 200, 100, 50});
    mosaic.layout.SetAttribute(ilaBayerParity, bmpRG);
    // The mosaic has another size, so it drops out when the 3x1 frames follow. Their pixel means
    // are 10.5, 12 and 14.5 around 12.33, which gives -2, 0 and 2 as little-endian 16-bit numbers.
    EXPECT_THAT(Calibrate(dark, {&mosaic, &first, &second}), ElementsAre(0xFE, 0xFF, 0, 0, 2, 0));
    // Each colour has its own mean. The greens 200 and 100 average 150, hence +50 and -50
    // (0xFFCE); red and blue have one pixel each and deviate by 0.
    EXPECT_THAT(Calibrate(dark, {&mosaic}), ElementsAre(0, 0, 50, 0, 0xCE, 0xFF, 0, 0));
    // Factors are the mean over the value, with 256 as one: 150 / 200 gives 192 and 150 / 100
    // gives 384.
    EXPECT_THAT(Calibrate(flat, {&mosaic}), ElementsAre(0, 1, 192, 0, 0x80, 1, 0, 1));

    TestImage deep(ibpfMono16, {2, 1}, {0, 60000});
    // At 16 bits one is 65536, which takes 32-bit factors. The mean is 30000, so 60000 gets
    // 0x8000, a half. A pixel of 0 has no quotient and gets one.
    EXPECT_THAT(Calibrate(flat, {&deep}), ElementsAre(0, 0, 1, 0, 0, 0x80, 0, 0));
}

template <class Value>
std::vector<Value> NoiseOfEveryMagnitude(size_t count) {
    static std::mt19937 random;
    std::vector<Value> values(count);
    for (Value& value : values) {
        // The random shift makes small values as likely as large ones. Inverting one in four also
        // gives values near the top of the range, which are small negative numbers when read as
        // signed: ~3 is -4.
        const auto magnitude = static_cast<Value>(static_cast<Value>(random()) >> random() % (8 * sizeof(Value)));
        value = static_cast<Value>(random() % 4 == 0 ? ~magnitude : magnitude);
    }
    return values;
}

TEST_F(PixelCorrection, CorrectionEqualsTheModel) {
    const auto check = [this]<class Value>(Value, CFltPixelCorrectionBase& worker, PixelCorrectionMode mode) {
        worker.SetMode(mode);
        ForEachImage(worker, [&](TestImage& image) {
            // The region is larger than the image, which lies 13 - 10 = 3 columns and 21 - 20 = 1
            // line inside it. A worker that ignored the offset, or took the image's width for the
            // region's, would pick wrong values.
            const SensorRegion region{10, 20, image.layout.GetWidth() + 3, image.layout.GetHeight() + 2};
            const std::vector<Value> values = NoiseOfEveryMagnitude<Value>(region.PixelCount());
            correction.Replace(ParseCorrectionRecord(BuildCorrectionRecord(values)), region);
            image.layout.SetAttributes({std::nullopt, 13, 21});
            const int bits = image.layout.GetFormatInfo().bitDepth;
            Bytes expected = image.bytes;
            const ChannelView view = ChannelsOf(image.layout, expected)[0];
            ForEachPixel(view.size, [&](int x, int y) {
                const Value value = values[(y + 1) * region.width + x + 3];
                const int64_t sample = view.Get(x, y);
                // Worked out in 64 bits, since a 16-bit sample times a 32-bit factor overflows an
                // int. Dark values are signed, so a negative one brightens the pixel. A flat
                // factor is scaled by the depth: 200 * 192 >> 8 is 150.
                const int64_t exact =
                    &worker == &dark ? sample - static_cast<std::make_signed_t<Value>>(value) : sample * value >> bits;
                // Corrected samples are clamped to the depth. Transmitted values are not: Set
                // copies their low sampleBytes, so an 8-bit image shows the lowest byte.
                view.Set(x, y,
                         mode == PixelCorrectionMode::On ? std::clamp<int64_t>(exact, 0, (1 << bits) - 1) : value);
            });
            Execute(worker, image.layout);
            EXPECT_TRUE(SameBytes(image.bytes, expected));
        });
    };
    for (const auto& [worker, mode] :
         {std::pair<CFltPixelCorrectionBase*, PixelCorrectionMode>{&dark, PixelCorrectionMode::On},
          {&flat, PixelCorrectionMode::On},
          {&dark, PixelCorrectionMode::TransmitCorrectionData}}) {
        check(uint16_t{}, *worker, mode);
        check(uint32_t{}, *worker, mode);
    }
}

TEST_F(PixelCorrection, LoadedValuesTakeTheRegionOfTheFirstImageThatMatchesThem) {
    dark.SetMode(PixelCorrectionMode::On);
    TestImage small(ibpfMono8, {1, 1}, std::vector{50});
    TestImage whole(ibpfMono8, {2, 2}, {50, 50, 50, 50});
    whole.layout.SetAttributes({std::nullopt, 8, 8});
    small.layout.SetAttributes({std::nullopt, 9, 9});
    correction.Replace(std::vector<uint16_t>{1, 2, 3, 4});
    // The four values have no region yet, and a 1x1 image can't supply one. The 2x2 image at (8,
    // 8) does.
    EXPECT_THAT(LogOfRefusal(dark, small), HasSubstr("DarkCurrent/-4002"));
    EXPECT_THAT(SamplesOf(Execute(dark, whole.layout)), ElementsAre(49, 48, 47, 46));

    correction.Replace(std::vector<uint16_t>{5, 6, 7, 8});
    // Four new values keep the region found before. The pixel at (9, 9) is its last one, so it
    // takes the value 8: 50 - 8 = 42.
    EXPECT_THAT(SamplesOf(Execute(dark, small.layout)), ElementsAre(42));
    // One step outside the region on the left, above and on the right, and then a y whose sum with
    // the height overflows an int.
    for (const auto& [x, y] : {std::pair{7, 8}, {8, 7}, {10, 8}, {8, INT32_MAX}}) {
        small.layout.SetAttributes({std::nullopt, x, y});
        EXPECT_THAT(LogOfRefusal(dark, small), HasSubstr("-4002"));
    }
    // Three values match neither the region nor the four pixels of this image.
    correction.Replace(std::vector<uint16_t>{1, 2, 3});
    EXPECT_THAT(LogOfRefusal(dark, whole), HasSubstr("-4002"));
}

}  // namespace
}  // namespace kq::test
