// The workers that compute new values in place of the old: gain and offset, colour twist, sharpening.

#include <cmath>

#include "filters/FltColorTwist.h"
#include "filters/FltGainOffsetKnee.h"
#include "filters/FltSharpen.h"
#include "filters/Matrix.h"
#include "src/filters/ChannelModel.h"

namespace kq::test {
namespace {

using testing::ElementsAre;

// Gives the largest value a sample can hold, for instance 1023 at 10 bits, so the models saturate
// where the format does.
int MaxOf(const TestImage& image) {
    return (1 << image.layout.GetFormatInfo().bitDepth) - 1;
}

class GainOffset : public WorkerTest {
protected:
    GainOffset() { worker.SetEnabled(true); }

    CFltGainOffsetKnee worker;
};

/// Green beside red is channel 1, green beside blue channel 3.
int MosaicChannel(int parity, int x, int y) {
    // One string per parity gives the channels of a 2 by 2 cell in the order top left, top right,
    // bottom left, bottom right. Parity 0 at x = 1, y = 0 picks character 1 of "1023", which is
    // channel 0.
    constexpr const char* kCells[] = {"1023", "0132", "2310", "3201"};
    return kCells[parity][y % 2 * 2 + x % 2] - '0';
}

// Works on a copy of the bytes, so the image is left as it is for the worker. Each sample goes
// through master offset, gain and channel offset in that order, and saturates after each of them.
Bytes Adjusted(TestImage& image, const GainOffsetSetup& setup) {
    Bytes expected = image.bytes;
    const int max = MaxOf(image);
    const auto shift = [max](int value, double percent) {
        // The offset is cut towards zero before it is added: -7.5 percent of 255 is -19.125, so 19
        // is taken off.
        return std::clamp(value + int(max / 100.0 * percent), 0, max);
    };
    const auto channels = ChannelsOf(image.layout, expected);
    const auto parity = channels.size() == 1 ? image.layout.GetAttribute(ilaBayerParity) : std::nullopt;
    const bool inPairs = image.layout.GetFormatInfo().arrangement == Arrangement::Interleaved422;
    const int width = image.layout.GetWidth();
    for (int index = 0; index < std::ssize(channels); ++index) {
        ForEachPixel(channels[index].size, [&](int x, int y) {
            const int channel = parity ? MosaicChannel(*parity, x, y) : index;
            // In the tail a product is cut, not rounded. For a mosaic that is the columns after
            // the last multiple of four. For 4:2:2 it is the unpaired last column of an odd width:
            // at width 7, x = 6 in channel 0 and x = 3 in the others.
            const bool inTail = parity ? x >= width / 4 * 4 : inPairs && (index == 0 ? x / 2 : x) == width / 2;
            const double product =
                shift(channels[index].Get(x, y), setup.masterOffset_pc) * std::floor(setup.gains[channel] * 16) / 16;
            // Gains count in whole sixteenths, rounded down: 0.56 * 16 is 8.96, so the factor is
            // 8/16.
            const int scaled = std::min(static_cast<int>(inTail ? product : product + 0.5), max);
            channels[index].Set(x, y, shift(scaled, setup.offsets_pc[channel]));
        });
    }
    return expected;
}

TEST_F(GainOffset, EqualsTheModel) {
    const GainOffsetSetup setups[] = {{-7.5, {1.3125, 0.56, 10.0, 0.0}, {3.0, -12.0, -40.0, 33.33}},
                                      {20.0, {0.9375, 1.0, 1.5, 2.0625}, {-15.0, 50.0, 0.0, -1.0}}};
    for (const GainOffsetSetup& setup : setups) {
        worker.SetUp(setup);
        ForEachImage(worker, [&](TestImage& image) {
            const Bytes noise = image.bytes;
            const int parities = image.layout.GetChannelCountOfLayout() == 1 ? 4 : 1;
            for (int parity = bmpUndefined; parity < parities; ++parity) {
                // The worker writes into the image itself, so each round must start from the same
                // noise. Copying into the existing vector keeps the memory that the layout's
                // buffer was made from.
                std::ranges::copy(noise, image.bytes.begin());
                image.layout.SetAttributes({parity != bmpUndefined ? std::optional(parity) : std::nullopt});
                // The model must run before the worker, which overwrites the bytes it reads.
                const Bytes expected = Adjusted(image, setup);
                Execute(worker, image.layout);
                ASSERT_TRUE(SameBytes(image.bytes, expected)) << "parity " << parity;
            }
        });
    }
}

TEST_F(GainOffset, FullOffsetIs254AndEachStepSaturates) {
    TestImage image(ibpfMono8, {2, 1}, {0, 200});
    // In doubles 255 / 100.0 * 100 falls just short of 255 and is cut to 254. The sample 200 would
    // reach 454 and stops at 255 before the second offset takes 127 off; saturating only at the
    // end would give a different result.
    worker.SetUp({.masterOffset_pc = 100.0, .offsets_pc = {-50.0}});
    EXPECT_THAT(SamplesOf(Execute(worker, image.layout)), ElementsAre(254 - 127, 255 - 127));
}

using ColorTwist = WorkerTest;

TEST_F(ColorTwist, EqualsTheModelAndLeavesMonoAlone) {
    // Exact in single precision, so that the order of the additions does not matter; many results are halves.
    constexpr CFltColorTwist::ColorMatrix kMatrix{
        {{1.5, -0.25, 0.125, 10.0}, {-0.5, 1.0, 0.75, -20.5}, {0.0625, -1.0, 2.0, 3.0}}};
    CFltColorTwist worker;
    worker.SetEnabled(true);
    worker.SetMatrix(kMatrix);
    ForEachImage(worker, [&](TestImage& image) {
        // An image without exactly three channels keeps this plain copy as its expectation.
        Bytes expected = image.bytes;
        if (image.layout.GetChannelCountOfLayout() == 3) {
            // Reading from the image and writing to the copy lets all three rows of the matrix see
            // the old colours.
            const auto from = ChannelsOf(image.layout, image.bytes);
            const auto to = ChannelsOf(image.layout, expected);
            for (int color = 0; color < 3; ++color) {
                const auto [red, green, blue, offset] = kMatrix[color];
                ForEachPixel(from[0].size, [&](int x, int y) {
                    const double exact =
                        red * from[0].Get(x, y) + green * from[1].Get(x, y) + blue * from[2].Get(x, y) + offset;
                    // Halves go up: the pixel 1, 0, 0 gives 1.5 + 10 = 11.5 for the first colour,
                    // which becomes 12.
                    to[color].Set(x, y, std::clamp(static_cast<int>(std::floor(exact + 0.5)), 0, MaxOf(image)));
                });
            }
        }
        Execute(worker, image.layout);
        EXPECT_TRUE(SameBytes(image.bytes, expected));
    });
}

// The odd row and term counts cannot be split into equal halves. All entries are small whole
// numbers, at most 6 in magnitude, so a sum stays within 19 * 36 = 684 and can be compared
// exactly.
TEST(MatrixProduct, LargeAndOddSizesGiveThePlainProduct) {
    constexpr int kRows = 23;
    constexpr int kTerms = 19;
    constexpr int kColumns = 26;
    Matrix left(kRows, kTerms);
    Matrix right(kTerms, kColumns);
    // The pixel walk passes the column first, so the size is given as columns by rows and the
    // indices are swapped for the matrix.
    ForEachPixel({kTerms, kRows}, [&](int k, int i) { left(i, k) = (i * i + 3 * k) % 11 - 4; });
    ForEachPixel({kColumns, kTerms}, [&](int j, int k) { right(k, j) = (5 * j + k * k) % 13 - 6; });
    const Matrix product = MatrixMultiplyStrassen(left, right);
    ForEachPixel({kColumns, kRows}, [&](int j, int i) {
        double sum = 0;
        for (int k = 0; k < kTerms; ++k) {
            sum += left(i, k) * right(k, j);
        }
        ASSERT_EQ(product(i, j), sum) << i << ", " << j;
    });
}

class Sharpen : public WorkerTest {
protected:
    Sharpen() { worker.SetEnabled(true); }

    // Must stay above the worker, since members are built in order of declaration and the worker's
    // initializer takes it.
    CImageLayout2D workLayout;
    CFltSharpen worker{workLayout};
};

// The centre counts 2 and its eight neighbours -1/8 each, so the weights add up to 1 and flat
// areas keep their value. A centre of 100 among neighbours of 60 gives 200 - 60 = 140. Border
// pixels lack neighbours and are returned as they are.
int Sharpened(const ChannelView& channel, int x, int y) {
    if (x == 0 || y == 0 || x == channel.size.width - 1 || y == channel.size.height - 1) {
        return channel.Get(x, y);
    }
    double sum = 0;
    ForEachPixel({3, 3},
                 [&](int i, int j) { sum += channel.Get(x - 1 + i, y - 1 + j) * (i == 1 && j == 1 ? 2 : -0.125); });
    // Halves go up, so 9.5 becomes 10. The upper limit assumes samples of 8 bits.
    return std::clamp(static_cast<int>(std::floor(sum + 0.5)), 0, UINT8_MAX);
}

TEST_F(Sharpen, FiltersTheInsideAndCopiesTheBorder) {
    ForEachImage(worker, [&](TestImage& input) {
        const auto from = ChannelsOf(input.layout, input.bytes);
        TestImage output(input.layout.GetFormat(), from[0].size);
        ExecuteInto(output, worker, input.layout);
        const auto to = ChannelsOf(output.layout, output.bytes);
        for (size_t channel = 0; channel < from.size(); ++channel) {
            // Counting the wrong pixels yields one failure per channel instead of one per pixel.
            int wrong = 0;
            ForEachPixel(from[0].size,
                         [&](int x, int y) { wrong += to[channel].Get(x, y) != Sharpened(from[channel], x, y); });
            EXPECT_EQ(wrong, 0) << "channel " << channel;
        }
    });
}

TEST_F(Sharpen, LuminanceMethodSharpensGreyAlikeAndSparesTheInput) {
    worker.SetLuminanceOnly(true);
    ForEachImage(worker, [&](TestImage& input) {
        const auto from = ChannelsOf(input.layout, input.bytes);
        for (const ChannelView& channel : from) {
            // With the first channel copied to the others the image is grey, so every output
            // channel must equal the sharpened first one.
            ForEachPixel(channel.size, [&](int x, int y) { channel.Set(x, y, from[0].Get(x, y)); });
        }
        TestImage output(input.layout.GetFormat(), from[0].size);
        ExecuteInto(output, worker, input.layout);
        for (const ChannelView& channel : ChannelsOf(output.layout, output.bytes)) {
            int wrong = 0;
            // The expected value is read from the input after the run, so a worker that wrote into
            // its input would show up here too.
            ForEachPixel(channel.size, [&](int x, int y) { wrong += channel.Get(x, y) != Sharpened(from[0], x, y); });
            EXPECT_EQ(wrong, 0);
        }
    });
}

}  // namespace
}  // namespace kq::test
