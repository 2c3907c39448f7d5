// The workers that move pixels: mirror and scaler.

#include <cmath>

#include "filters/FltMirror.h"
#include "filters/FltSoftScaler.h"
#include "src/filters/ChannelModel.h"

namespace kq::test {
namespace {

using prim::Interpolation;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kBoth = mmTopDown | mmLeftRight;

class Mirror : public WorkerTest {
protected:
    Mirror() { worker.SetEnabled(true); }

    CFltMirror worker;
};

Bytes Mirrored(TestImage& image, const CFltMirror::Modes& modes) {
    // Starts as a copy, so samples that the loop skips are expected unchanged. Reading from the
    // image and writing to the copy keeps flipped samples from being read again.
    Bytes expected = image.bytes;
    const auto from = ChannelsOf(image.layout, image.bytes);
    const auto to = ChannelsOf(image.layout, expected);
    const bool alike = modes[0] == modes[1] && modes[0] == modes[2];
    const bool inPairs = image.layout.GetFormatInfo().arrangement == Arrangement::Interleaved422;
    for (size_t channel = 0; channel < from.size(); ++channel) {
        const auto [width, height] = from[channel].size;
        const int pairs = image.layout.GetWidth() / 2;
        // In interleaved 4:2:2 an odd last column has no complete pair. At width 5, alike modes
        // mirror four Y columns and two of U's three, and the rest stay in their columns. With
        // differing modes Y is mirrored over its full width.
        const int moved = !inPairs ? width : channel > 0 ? pairs : alike ? 2 * pairs : width;
        // With alike modes the columns that aren't mirrored are still visited, because they may be
        // flipped top down. With differing modes a leftover U column isn't touched in either
        // direction.
        ForEachPixel({alike ? width : moved, height}, [&](int x, int y) {
            to[channel].Set(x, y,
                            from[channel].Get((modes[channel] & mmLeftRight) != 0 && x < moved ? moved - 1 - x : x,
                                              (modes[channel] & mmTopDown) != 0 ? height - 1 - y : y));
        });
    }
    return expected;
}

TEST_F(Mirror, FlipsEachChannelAndNothingElse) {
    constexpr CFltMirror::Modes kModes[] = {{mmTopDown, mmTopDown, mmTopDown},
                                            {mmLeftRight, mmLeftRight, mmLeftRight},
                                            {kBoth, kBoth, kBoth},
                                            {mmLeftRight, mmOff, mmTopDown},
                                            {mmOff, kBoth, mmLeftRight}};
    ForEachImage(worker, [&](TestImage& image) {
        for (const CFltMirror::Modes& modes : kModes) {
            // The image isn't reset between modes, so the model has to run on its current bytes
            // before the worker changes them.
            const Bytes expected = Mirrored(image, modes);
            worker.SetModes(modes);
            Execute(worker, image.layout);
            ASSERT_TRUE(SameBytes(image.bytes, expected)) << testing::PrintToString(modes);
        }
    });
}

TEST_F(Mirror, ParityChangesOnlyAlongAnEvenExtent) {
    struct Case {
        prim::Size size;
        int mode;
        int before;
        int after;
    };
    // Mirroring four columns brings column 3 to the front, which has the other colour of the pair.
    // With three, column 2 comes to the front and has the same colour as column 0. So {4, 3}
    // flipped both ways swaps the columns of GR alone and gives RG.
    for (const Case& c : {Case{{4, 4}, mmTopDown, bmpGR, bmpBG}, Case{{4, 4}, mmLeftRight, bmpBG, bmpGB},
                          Case{{4, 4}, kBoth, bmpRG, bmpBG}, Case{{4, 3}, kBoth, bmpGR, bmpRG},
                          Case{{3, 4}, mmLeftRight, bmpGB, bmpGB}, Case{{4, 4}, kBoth, bmpUndefined, bmpUndefined}}) {
        TestImage image(ibpfMono8, c.size);
        image.layout.SetAttribute(ilaBayerParity, c.before);
        worker.SetModes({c.mode, mmOff, mmOff});
        EXPECT_EQ(Execute(worker, image.layout).GetAttribute(ilaBayerParity), c.after);
    }
}

class Scaler : public WorkerTest {
protected:
    Scaler() { worker.SetEnabled(true); }

    CFltSoftScaler worker;
};

double Kernel(Interpolation interpolation, double distance) {
    const double d = std::abs(distance);
    switch (interpolation) {
    case Interpolation::Nearest:
        // Half open, so that exactly one sample counts on a tie: at x = 1.5, column 2 is taken and
        // column 1 isn't.
        return distance > -0.5 && distance <= 0.5 ? 1 : 0;
    case Interpolation::Linear:
        return std::max(1 - d, 0.0);
    default:
        // The Catmull-Rom cubic. It is 1 at distance 0 and 0 at 1 and 2, so it passes through the
        // samples. Between 1 and 2 it is negative, so results can overshoot the range of the
        // input.
        return d < 1 ? 1.5 * d * d * d - 2.5 * d * d + 1 : d < 2 ? -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2 : 0;
    }
}

double Interpolated(const ChannelView& channel, Interpolation interpolation, double x, double y) {
    double sum = 0;
    ForEachPixel({4, 4}, [&](int i, int j) {
        // Four columns and four rows from one before the floor cover the cubic, the widest kernel;
        // the narrower ones weigh the surplus with 0. Positions outside the image repeat its edge.
        const int column = static_cast<int>(std::floor(x)) - 1 + i;
        const int row = static_cast<int>(std::floor(y)) - 1 + j;
        sum += Kernel(interpolation, column - x) * Kernel(interpolation, row - y) *
               channel.Get(std::clamp(column, 0, channel.size.width - 1), std::clamp(row, 0, channel.size.height - 1));
    });
    return sum;
}

/// The largest distance of a sample from its exact value.
double WorstError(TestImage& input, TestImage& output, Interpolation interpolation) {
    const auto from = ChannelsOf(input.layout, input.bytes);
    const auto to = ChannelsOf(output.layout, output.bytes);
    const double max = (1 << input.layout.GetFormatInfo().bitDepth) - 1;
    double worst = 0;
    for (size_t channel = 0; channel < from.size(); ++channel) {
        ForEachPixel(to[channel].size, [&](int x, int y) {
            // Maps pixel centres: halving a width of 4 puts output 0 at 0.5 * 2 - 0.5 = 0.5,
            // midway between the first two samples. The ratio comes from channel 0 for U and V as
            // well, since their own widths are rounded at odd sizes and would give a slightly
            // different scale.
            const double exact =
                Interpolated(from[channel], interpolation, (x + 0.5) * from[0].size.width / to[0].size.width - 0.5,
                             (y + 0.5) * from[0].size.height / to[0].size.height - 0.5);
            // The exact value is clamped because the cubic can leave the range that a sample can
            // store.
            worst = std::max(worst, std::abs(to[channel].Get(x, y) - std::clamp(exact, 0.0, max)));
        });
    }
    return worst;
}

TEST_F(Scaler, GivesTheNearestLevelWithinTheDepth) {
    constexpr double kSinglePrecision = 0.03;  // of a 16-bit level
    constexpr prim::Size kTarget{36, 7};
    worker.SetSize(kTarget);
    for (const auto interpolation : {Interpolation::Nearest, Interpolation::Linear, Interpolation::Cubic}) {
        worker.SetInterpolation(interpolation);
        ForEachImage(worker, [&](TestImage& input) {
            // One pixel of packed 4:2:2 has no complete pair, so the worker must refuse it. The
            // return leaves this image only.
            if (input.layout.GetWidth() == 1 &&
                input.layout.GetFormatInfo().arrangement == Arrangement::Interleaved422) {
                EXPECT_THAT(LogOfRefusal(worker, input), HasSubstr("(errorcode: -6, (ippiResizeYUV422_8u_C2R))"));
                return;
            }
            TestImage output(input.layout.GetFormat(), kTarget);
            ExecuteInto(output, worker, input.layout);
            // A result rounded to the nearest level is off by at most 0.5.
            EXPECT_LE(WorstError(input, output, interpolation), 0.5 + kSinglePrecision);
        });
    }
}

TEST_F(Scaler, RoundsHalvesUpAndKeepsTheAttributes) {
    TestImage input(ibpfMono8, {4, 1}, {0, 1, 10, 13});
    input.layout.SetAttribute(ilaBayerParity, bmpGB);
    worker.SetSize({2, 1});
    worker.SetInterpolation(Interpolation::Linear);
    const CImageLayout2D& output = Execute(worker, input.layout);
    // The exact values are 0.5 and 11.5. The error bound of the test above would accept either
    // neighbour; this pins the direction.
    EXPECT_THAT(SamplesOf(output), ElementsAre(1, 12));
    EXPECT_EQ(output.GetAttribute(ilaBayerParity), bmpGB);
    // Neither the worker nor the output may still hold the input's buffer.
    EXPECT_EQ(input.layout.GetBuffer()->GetReferenceCount(), 0);
}

TEST_F(Scaler, HandsTheInputOnWhenTheResultHasNoPlace) {
    TestImage input(ibpfYUV422_UYVYPacked, {4, 4});
    // At two bytes per pixel this result needs about 2^48 bytes, far more than an int can count.
    worker.SetSize({INT32_MAX - 3, 65536});
    EXPECT_THAT(LogOfRefusal(worker, input), HasSubstr("-4002"));

    TestImage tooSmall(ibpfYUV422_UYVYPacked, {4, 4});
    worker.SetSize({64, 48});
    // The 4x4 buffer can't hold 64x48 pixels. The worker then returns the input layout itself and
    // leaves the offered buffer unused.
    EXPECT_EQ(&ExecuteInto(tooSmall, worker, input.layout), &input.layout);
    EXPECT_FALSE(request.userBufferTaken);
}

}  // namespace
}  // namespace kq::test
