/*
 * Runs the Bayer conversion worker over mosaics of several sizes and parities and compares its
 * output byte for byte with what BayerModel predicts. A test sets mode and white balance on the
 * worker, then hands ExpectModel a list of format pairs and an Expectation, often built with
 * EachColour or EachSample, that draws the predicted image. The worker shares its parameter block
 * with the fixture, so tests also set processor flags there and read measured gains from it.
 * Further tests check values worked out by hand, the calibration and the refusals.
 */
#include <functional>

#include "filters/convert/bayer/FltBayer.h"
#include "src/filters/WorkerTest.h"
#include "src/filters/convert/BayerModel.h"
#include "src/filters/convert/FormatModel.h"

namespace kq::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

/// Fills the expected image from the mosaic, which has been brought to that image's depth.
using Expectation = std::function<void(BayerModel& mosaic, CImageLayout2D& expected)>;
using Formats = std::vector<std::pair<TBufferPixelFormat, TBufferPixelFormat>>;

const Formats kColourFormats{{ibpfMono8, ibpfRGBx888Packed},    {ibpfMono8, ibpfRGB888Packed},
                             {ibpfMono10, ibpfRGB101010Packed}, {ibpfMono12, ibpfRGB121212Packed},
                             {ibpfMono14, ibpfRGB141414Packed}, {ibpfMono16, ibpfRGB161616Packed}};
const Formats kOtherDepthFormats{{ibpfMono12, ibpfRGBx888Packed}, {ibpfMono8, ibpfRGB101010Packed}};
const Formats kPlanarFormats{{ibpfMono8, ibpfRGBx888Planar}, {ibpfMono14, ibpfRGBx888Planar}};
constexpr Gains kUnitGains{1.0, 1.0, 1.0};
constexpr Gains kGains{0.53, 1.145, 2.4};

// The packed formats hold blue first, so red, channel 0, goes to sample step * x + 2. In the
// planar format the planes lie below one another, so channel 1 of line y is at line height + y.
// The fourth sample of an RGBx pixel is not written and keeps the initial fill, which the worker
// then has to leave alone too.
void PutColour(CImageLayout2D& image, int x, int y, const Triple& colour) {
    const int step = image.GetFormat() == ibpfRGBx888Packed ? 4 : 3;
    for (int channel = 0; channel < 3; ++channel) {
        if (image.GetFormat() == ibpfRGBx888Planar) {
            SetSampleAt(image, x, channel * image.GetHeight() + y, colour[channel]);
        } else {
            SetSampleAt(image, step * x + 2 - channel, y, colour[channel]);
        }
    }
}

Expectation EachColour(std::function<Triple(const BayerModel&, int, int)> colourAt) {
    return [colourAt](BayerModel& mosaic, CImageLayout2D& expected) {
        ForEachPixel({expected.GetWidth(), expected.GetHeight()},
                     [&](int x, int y) { PutColour(expected, x, y, colourAt(mosaic, x, y)); });
    };
}

// Runs over the line pitch, not the width, to cover formats with several samples per pixel: packed
// 4:2:2 of width 6 has 12. This needs one byte per sample and a destination without padding.
Expectation EachSample(std::function<int(const BayerModel&, int, int)> sampleAt) {
    return [sampleAt](BayerModel& mosaic, CImageLayout2D& expected) {
        ForEachPixel({expected.GetLinePitch(), expected.GetHeight()},
                     [&](int x, int y) { SetSampleAt(expected, x, y, sampleAt(mosaic, x, y)); });
    };
}

/// Red 40, green 80 and blue 160 at 8 bits, in the parity red-green.
std::vector<int> TintedSamples(prim::Size size, int bitDepth) {
    std::vector<int> samples;
    ForEachPixel(size, [&](int x, int y) { samples.push_back(40 << (x % 2 + y % 2 + bitDepth - 8)); });
    return samples;
}

// The worker is built on params and work, so these are declared before it and outlive it. Changing
// params after construction, or running a second worker built on them, affects what this worker
// does.
class Bayer : public WorkerTest {
protected:
    CImageLayout2D& Convert(TestImage& mosaic, TBufferPixelFormat to, int parity = bmpRG) {
        mosaic.layout.SetAttribute(ilaBayerParity, parity);
        worker.SetOutputFormat(to);
        return Execute(worker, mosaic.layout);
    }

    /// For every size, parity and instruction set.
    void ExpectModel(const Formats& formats, const Expectation& expectation) {
        for (const auto& [from, to] : formats) {
            for (const prim::Size size : kAwkwardSizes) {
                for (int parity = 0; parity < 4 && size.width >= 2 && size.height >= 2; ++parity) {
                    SCOPED_TRACE(testing::Message()
                                 << FindPixelFormat(from)->name << " to " << FindPixelFormat(to)->name << ' '
                                 << size.width << 'x' << size.height << " parity " << parity);
                    ExpectModel(from, to, size, parity, expectation);
                }
            }
        }
    }

    BayerConversionParams params;
    CImageLayout2D work{ibpfMono12};
    CFltBayer worker{params, work};

private:
    // Predicts the output once from the model, then runs the worker in each variant from the same
    // starting bytes and compares whole buffers. Bytes that the expectation does not write must
    // therefore stay as they were.
    void ExpectModel(TBufferPixelFormat from, TBufferPixelFormat to, prim::Size size, int parity,
                     const Expectation& expectation) {
        TestImage input(from, size, parity * 2), output(to, size), expected(to, size);
        input.layout.SetAttribute(ilaBayerParity, parity);
        const Bytes mosaicBytes = input.bytes, untouched = expected.bytes;

        BayerModel model{size.width, size.height, parity, FindPixelFormat(to)->bitDepth, SamplesOf(input.layout)};
        for (int& sample : model.samples) {
            // The shift up comes first and in 64 bits, because 65535 << 16 does not fit an int.
            // From 12 to 8 bits 0xABC becomes 0xAB, and from 8 to 10 bits 200 becomes 800.
            sample = static_cast<int>((std::int64_t{sample} << model.bitDepth) >> FindPixelFormat(from)->bitDepth);
        }
        if (worker.GetConversionMode() == bcmLinearPacked || worker.GetConversionMode() == bcmPackedInterpolation) {
            // These two modes give half the lines, rounded down. The height has to be set before
            // the expectation runs, since PutColour places the planes by it.
            expected.layout.Allocate(to, size.width, size.height / 2);
        }
        expectation(model, expected.layout);

        worker.SetOutputFormat(to);
        ForEachVariant([&] {
            std::ranges::copy(mosaicBytes, input.bytes.begin());
            std::ranges::copy(untouched, output.bytes.begin());
            ASSERT_EQ(ExecuteInto(output, worker, input.layout).GetHeight(), expected.layout.GetHeight());
            EXPECT_TRUE(SameBytes(output.bytes, expected.bytes));
        });
    }
};

TEST_F(Bayer, LinearGivesAValueWorkedOutByHandAndEndsTheMosaic) {
    TestImage mosaic(ibpfMono8, {4, 4}, {10, 200, 30, 90, 60, 20, 250, 40, 70, 110, 150, 130, 180, 80, 5, 220});
    mosaic.layout.SetAttribute(ilaOffsetY, 8);
    const CImageLayout2D& result = Convert(mosaic, ibpfRGBx888Packed);
    // Skips one line of 16 bytes and one pixel of 4 to reach (1, 1), a blue site holding 20. Green
    // is (200 + 60 + 250 + 110) / 4 = 155 and red is (10 + 30 + 70 + 150) / 4 = 65.
    EXPECT_THAT(std::span(result.GetData() + 16 + 4, 3), ElementsAre(20, 155, 65));
    EXPECT_FALSE(result.HasAttribute(ilaBayerParity));
    EXPECT_EQ(result.GetAttribute(ilaOffsetY), 8);
    EXPECT_EQ(mosaic.layout.GetBuffer()->GetReferenceCount(), 0);
}

TEST_F(Bayer, LinearIgnoresTheOffsetAtUnitGains) {
    worker.SetWhiteBalance({.offset = 20});
    ExpectModel(kColourFormats, EachColour(&BayerModel::Linear));
    ExpectModel(kOtherDepthFormats, EachColour(&BayerModel::Linear));
}

TEST_F(Bayer, LinearAppliesGainsWithoutOffset) {
    // No factor gives the table of 1.15, where 20 becomes 23 and 100 becomes 114.
    for (const Gains& gains : {kGains, Gains{0.0, 1.82, 300.0}, Gains{1.15, 1.0, 1.0}}) {
        worker.SetWhiteBalance({.gains = gains});
        ExpectModel(kColourFormats, EachColour([&](const BayerModel& mosaic, int x, int y) {
                        Triple colour = mosaic.Linear(x, y);
                        for (std::size_t i = 0; i < colour.size(); ++i) {
                            // The product is truncated before it is limited. With a gain of 300
                            // the largest 16 bit value gives 19660500, which still fits an int.
                            colour[i] = std::min(int(colour[i] * gains[i]), mosaic.Max());
                        }
                        return colour;
                    }));
    }
}

TEST_F(Bayer, LinearAppliesGainsAndOffsetAtEveryDepth) {
    // The set-up goes through another worker, which leaves tables for 8 bits in the shared block.
    CFltBayer other(params, work);
    // The total gain multiplies the three gains, so the effective ones are 0.5, 1.2 and 2.4, as
    // used in withGains below. The fixture's own worker gets no settings in this test and has to
    // find these in params.
    other.SetWhiteBalance({.gains = {0.25, 0.6, 1.2}, .offset = -20.5, .totalGain = 2});
    TestImage first(ibpfMono8, {2, 2});
    first.layout.SetAttribute(ilaBayerParity, bmpGR);
    Execute(other, first.layout);

    const auto withGains = EachColour([](const BayerModel& mosaic, int x, int y) {
        const auto scaled = [&](int value, double gain) {
            // The offset is not scaled with the depth. A red value of 100 gives 50 - 20.5 = 29.5,
            // cut to 29, and one of 40 gives -0.5, which becomes 0.
            return std::clamp(int(value * gain - 20.5), 0, mosaic.Max());
        };
        const auto [red, green, blue] = mosaic.Linear(x, y);
        return Triple{scaled(red, 0.5), scaled(green, 1.2), scaled(blue, 2.4)};
    });
    ExpectModel(kColourFormats, withGains);
    ExpectModel(kOtherDepthFormats, withGains);

    TestImage stray(ibpfMono10, {2, 2}, {65535, 65535, 65535, 65535});
    const CImageLayout2D& result = Convert(stray, ibpfRGB101010Packed);
    EXPECT_EQ(SampleAt(result, 2, 0), 491) << "a sample beyond its depth takes the table's last entry";
}

TEST_F(Bayer, EdgeSensingFollowsTheModel) {
    worker.SetConversionMode(bcmAdaptiveEdgeSensing);
    for (const Gains& gains : {kUnitGains, kGains, Gains{1.0, 1.05, 16.5}}) {
        worker.SetWhiteBalance({.gains = gains, .offset = 9});
        // In this mode the gains go onto the mosaic before the interpolation, while the linear
        // mode applies them afterwards. The offset of 9 has no part in the expectation. The model
        // is built anew for each run, so altering its samples does not carry over.
        ExpectModel(kColourFormats, [&](BayerModel& mosaic, CImageLayout2D& expected) {
            mosaic.ApplyGains(gains);
            EachColour (&BayerModel::EdgeSensing)(mosaic, expected);
        });
    }
}

TEST_F(Bayer, PackedModesFollowTheModel) {
    for (const auto& [mode, rule] : {std::pair{bcmLinearPacked, &BayerModel::LinearPacked},
                                     std::pair{bcmPackedInterpolation, &BayerModel::PackedInterpolation}}) {
        worker.SetConversionMode(mode);
        // The largest gain takes a 16 bit sample of 65535 to 13107000000, beyond a 32 bit int, so
        // a result must be limited before it is narrowed.
        for (const Gains& gains : {kUnitGains, kGains, Gains{1.0, 40.0, 200000.0}}) {
            worker.SetWhiteBalance({.gains = gains, .offset = 9});
            for (const Formats& formats : {kColourFormats, kOtherDepthFormats, kPlanarFormats}) {
                ExpectModel(formats, EachColour([&, rule = rule](const BayerModel& mosaic, int x, int y) {
                                return (mosaic.*rule)(x, y, gains);
                            }));
            }
        }
    }
}

TEST_F(Bayer, GreyIgnoresParityAndGains) {
    worker.SetWhiteBalance({.gains = kGains});
    ExpectModel({{ibpfMono8, ibpfMono8}, {ibpfMono12, ibpfMono8}}, EachSample(&BayerModel::Grey));
}

TEST_F(Bayer, RawToPlanesSortsTheSamplesIntoQuadrants) {
    worker.SetRawToPlanes(true);
    ExpectModel({{ibpfMono8, ibpfMono8}, {ibpfMono12, ibpfMono12}}, [](BayerModel& mosaic, CImageLayout2D& expected) {
        ForEachPixel({mosaic.width, mosaic.height}, [&](int x, int y) {
            // Red goes to the top left, blue to the top right, and the greens go below the colour
            // whose row they share. With an odd width two samples can claim one place: at a width
            // of 3 and parity red-green, red at (2, 0) and blue at (1, 1) both go to (1, 0), and
            // the one written last stays.
            const int left = mosaic.RowColour(y) == bcRed ? 0 : mosaic.width / 2;
            const int top = mosaic.ColourAt(x, y) == bcGreen ? mosaic.height / 2 : 0;
            SetSampleAt(expected, left + x / 2, top + y / 2, mosaic.At(x, y));
        });
    });
}

TEST_F(Bayer, ProcessorFlagsSelectTheFixedPointKernels) {
    worker.SetWhiteBalance({.gains = kGains});
    worker.SetUVWeights(0.75, 1.5);
    const Expectation yuv = EachSample([](const BayerModel& mosaic, int sample, int y) {
        // The weights are in units of 1/1024, hence the shift by 10. kU and kV belong to the UV
        // weights 0.75 and 1.5 set above and have to change with them.
        constexpr Triple kY{306, 601, 116}, kU{-112, -221, 334}, kV{944, -791, -153};
        const Triple& weights = sample % 2 == 0 ? kY : sample % 4 == 1 ? kU : kV;
        const auto [r, g, b] = mosaic.FixedPointColour(sample / 2, y, kGains);
        // 131072 is 128 << 10 and lifts the chroma samples, the odd ones, to their neutral middle.
        // White of 255 gives 1023 * 255 >> 10 = 254 for Y and 128 for U.
        return std::clamp((weights[0] * r + weights[1] * g + weights[2] * b + sample % 2 * 131072) >> 10, 0, 255);
    });
    for (const auto flag : {BayerConversionParams::kFlagMMX, BayerConversionParams::kFlagSSE2}) {
        params.processorFlags = flag;
        const bool mmx = flag == BayerConversionParams::kFlagMMX;
        ExpectModel({{ibpfMono8, ibpfYUV422Packed}}, yuv);
        ExpectModel({{ibpfMono8, ibpfMono8}}, EachSample([&](const BayerModel& mosaic, int x, int y) {
                        return mmx && mosaic.width >= 6 ? mosaic.FixedPointLuma(x, y, kGains) : mosaic.Grey(x, y);
                    }));
        ExpectModel(
            {{ibpfMono8, ibpfRGBx888Packed}}, EachColour([&](const BayerModel& mosaic, int x, int y) {
                // From a width of 6 on, fixed point values are expected for all four parities with
                // the MMX flag but for just two with SSE2. The rest follows the linear model with
                // gains.
                if (mosaic.width >= 6 && (mmx || mosaic.parity == bmpRG || mosaic.parity == bmpBG)) {
                    return mosaic.FixedPointColour(x, y, kGains);
                }
                const auto [r, g, b] = mosaic.Linear(x, y);
                return Triple{int(r * kGains[0]), std::min(int(g * kGains[1]), 255), std::min(int(b * kGains[2]), 255)};
            }));
    }
}

TEST_F(Bayer, APackedMosaicConvertsLikeItsUnpackedSamples) {
    TestImage packed(ibpfMono12Packed_V2, {131, 7}), plain(ibpfMono12, {131, 7});
    ModelConvert(packed.layout, plain.layout);
    const auto expected = SamplesOf(Convert(plain, ibpfRGB121212Packed));
    EXPECT_EQ(SamplesOf(Convert(packed, ibpfRGB121212Packed)), expected);
    EXPECT_EQ(packed.layout.GetBuffer()->GetReferenceCount(), 0);
}

TEST_F(Bayer, CalibrationMakesATintGreyAndCanBeRepeated) {
    for (const auto& [from, to] : {kColourFormats[1], kColourFormats[3], kColourFormats[3]}) {
        const int bitDepth = FindPixelFormat(from)->bitDepth;
        TestImage mosaic(from, {7, 6}, TintedSamples({7, 6}, bitDepth));  // smaller than the centred area
        worker.SetWhiteBalance({.gains = kGains, .totalGain = 0.5, .calibrate = true});
        // The brightest channel, 160 at 8 bits, sets the target: the gains become 4, 2 and 1, and
        // the total gain of 0.5 then halves 160 to 80.
        EXPECT_THAT(SamplesOf(Convert(mosaic, to)), Each(80 << (bitDepth - 8)));
        const auto result = worker.TakeWhiteBalanceResult();
        ASSERT_TRUE(result && result->measured);
        EXPECT_THAT(result->gains, ElementsAre(4.0, 2.0, 1.0));
        EXPECT_FALSE(worker.TakeWhiteBalanceResult());
    }
}

TEST_F(Bayer, CalibrationMeasuresTheChosenArea) {
    const prim::Size size{120, 60};
    const struct {
        TWhiteBalanceAoiMode mode;
        // The centred square of 50 starts at ((120 - 50) / 2, (60 - 50) / 2). A chosen area is cut
        // at the image's edge, so 100 columns from column 100 on leave 20; one that lies outside
        // shrinks to the last pixel; one without width measures nothing and leaves the gains as
        // set.
        PixelArea wanted, measured;
    } cases[] = {{wbamCentered, {}, {35, 5, 50, 50}},
                 {wbamFull, {}, {0, 0, 120, 60}},
                 {wbamUseAoi, {100, 3, 100, 2}, {100, 3, 20, 2}},
                 {wbamUseAoi, {500, 500, 9, 9}, {119, 59, 1, 1}},
                 {wbamUseAoi, {4, 4, 0, 9}, {}}};
    for (const auto& [mode, wanted, area] : cases) {
        TestImage mosaic(ibpfMono16, size);
        const BayerModel model{size.width, size.height, bmpRG, 16, SamplesOf(mosaic.layout)};
        Gains expected = kGains;
        if (const int pixels = area.width * area.height; pixels > 0) {
            Triple sums{};
            ForEachPixel({area.width, area.height}, [&, left = area.x, top = area.y](int x, int y) {
                std::ranges::transform(sums, model.Linear(left + x, top + y), sums.begin(), std::plus{});
            });
            const double brightest = std::ranges::max(sums) / pixels;
            // Integer division cuts the averages, the brightest included, to whole numbers before
            // the quotient is formed. The worker has to round the same way, as the gains are
            // compared for equality.
            std::ranges::transform(sums, expected.begin(), [&](int sum) { return brightest / (sum / pixels); });
        }
        worker.SetWhiteBalance({.gains = kGains, .calibrate = true, .areaMode = mode, .area = wanted});
        Convert(mosaic, ibpfRGB161616Packed);
        EXPECT_EQ(worker.TakeWhiteBalanceResult().value().measured, area.width > 0);
        EXPECT_EQ(params.gains, expected);
    }
}

TEST_F(Bayer, ACalibrationCountsABlackChannelAsOne) {
    TestImage mosaic(ibpfMono8, {2, 2}, {100, 0, 0, 50});
    worker.SetWhiteBalance({.calibrate = true});
    Convert(mosaic, ibpfRGB888Packed);
    // The averages are 100, 0 and 50; counting green as 1 gives a gain of 100 / 1 instead of a
    // division by zero.
    EXPECT_THAT(params.gains, ElementsAre(1.0, 100.0, 2.0));
}

TEST_F(Bayer, PassesOnUntouchedWhatItCannotConvert) {
    const struct {
        TBufferPixelFormat from, to;
        prim::Size size;
        int parity;
        const char* reason;
    } cases[] = {
        {ibpfMono8, ibpfRGB888Packed, {4, 4}, bmpUndefined, "Wrong image format. ibpfMono8"},
        {ibpfMono8, ibpfRGBx888Planar, {4, 4}, bmpGR, "(Invalid bayer conversion mode selected/-4002)"},
        {ibpfMono12Packed_V2,
         ibpfMono12Packed_V2,
         {4, 4},
         bmpGR,
         "(Invalid output format(ibpfMono12Packed_V2) reached filter BayerConversion/-4001)"},
        {ibpfMono8, ibpfRGB888Packed, {1, 4}, bmpGR, "/-4002)"},
        {ibpfMono12, ibpfMono8, {4, 1}, bmpGR, "/-4002)"},
    };
    for (const auto& [from, to, size, parity, reason] : cases) {
        TestImage mosaic(from, size);
        mosaic.layout.SetAttribute(ilaBayerParity, parity);
        worker.SetOutputFormat(to);
        EXPECT_THAT(LogOfRefusal(worker, mosaic), HasSubstr(reason));
    }
}

TEST_F(Bayer, LeavesClientMemoryThatIsTooSmallForTheMosaicItPassesOn) {
    TestImage mosaic(ibpfMono8, {4, 4});
    mosaic.layout.SetAttribute(ilaBayerParity, bmpGR);
    TestImage tooSmall(ibpfMono8, {4, 4});
    worker.SetOutputFormat(ibpfRGB888Packed);
    // RGB at 8 bits needs 48 bytes and the client's memory has 16, so the mosaic's own layout
    // comes back.
    EXPECT_EQ(&ExecuteInto(tooSmall, worker, mosaic.layout), &mosaic.layout);
    EXPECT_FALSE(request.userBufferTaken);
}

}  // namespace
}  // namespace kq::test
