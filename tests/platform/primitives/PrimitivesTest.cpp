/*
 * Checks the pixel primitives against results worked out sample by sample. Most tests fill
 * rasters, build the expected raster with plain loops or a colour model, and run the primitive
 * through ForEachVariant, so that its variants must agree to the last bit. Comparing whole rasters
 * also shows writes to samples that should have been left alone. Bad arguments are expected to
 * come back as a status.
 */
#include <gtest/gtest.h>

#include "primitives/Colour.h"
#include "primitives/LookUp.h"
#include "primitives/Samples.h"
#include "support/pixels/ColourModel.h"
#include "support/pixels/Raster.h"
#include "support/pixels/Variants.h"

namespace kq::prim {
namespace {

using test::ForEachPixel;
using test::ForEachVariant;
using test::Raster;
using test::Triple;
using Byte = std::uint8_t;
using Word = std::uint16_t;

TEST(Primitives, RefuseBadArguments) {
    Word samples[8] = {};
    double mean = 0;
    // In turn: no data, a width of zero, and a row step of 6 bytes where four 16-bit samples need
    // 8.
    EXPECT_EQ(Mean<Word>({nullptr, 8}, {4, 2}, mean), Status{-8});
    EXPECT_EQ(Mean<Word>({samples, 8}, {0, 2}, mean), Status{-6});
    EXPECT_EQ(Mean<Word>({samples, 6}, {4, 2}, mean), Status{-14});
    // Two pixels of three 16-bit samples take 12 bytes, but the step is 10.
    const auto tooNarrow = Channels<Word>::Packed({samples, 10}, 3, {0, 1, 2});
    EXPECT_EQ(RGBToGray<Word>(tooNarrow, {samples, 4}, {2, 1}), Status{-14});
}

TEST(Primitives, MeanKeepsToItsRegionAndDoesNotOverflow) {
    // The region starts at (1, 1), so row 0 and column 0 must not count. Its 139,998 samples hold
    // 65535 except for one 0 and add up to 9,174,703,395. A single row of them already exceeds 32
    // bits.
    Raster<Word> image({70000, 3}, 5);
    ForEachPixel({69999, 2}, [&](int x, int y) { image(x + 1, y + 1) = 65535; });
    image(1, 1) = 0;
    double mean = 0;
    ASSERT_EQ(Mean(image.Plane().From(1, 1), {69999, 2}, mean), Status::Ok);
    EXPECT_DOUBLE_EQ(mean, 65535.0 * 139997 / 139998);
}

TEST(Primitives, CopyChannelsLeavesUnnamedSamplesAlone) {
    ForEachVariant([] {
        const Size size{1025 + 1024, 2};
        Raster<Byte> source({3 * size.width, size.height}, 1);
        Raster<Byte> destination({4 * size.width, size.height}, 3);
        auto expected = destination;
        ForEachPixel(size, [&](int x, int y) {
            for (int channel = 0; channel < 3; ++channel) {
                // Reverses the three channels: for x = 1, source samples 3, 4 and 5 go to 6, 5 and
                // 4. Sample 7, the pixel's fourth, is not named and keeps its old value.
                expected(4 * x + 2 - channel, y) = source(3 * x + channel, y);
            }
        });
        ASSERT_EQ(CopyChannels(Channels<Byte>::Packed(source.Plane(), 3, {0, 1, 2}),
                               Channels<Byte>::Packed(destination.Plane(), 4, {2, 1, 0}), size),
                  Status::Ok);
        EXPECT_TRUE(destination.Equals(expected));

        // Builds on the first copy: the second channel now goes into the fourth sample, and the
        // three samples copied before must survive.
        ForEachPixel(size, [&](int x, int y) { expected(4 * x + 3, y) = source(3 * x + 1, y); });
        ASSERT_EQ(CopyChannels(Channels<Byte>::Packed(source.Plane(), 3, {1}),
                               Channels<Byte>::Packed(destination.Plane(), 4, {3}), size),
                  Status::Ok);
        EXPECT_TRUE(destination.Equals(expected));
    });
}

TEST(Primitives, RGBToYUVRoundsExactlyAndKeepsGreyGrey) {
    const Size size{1024, 256};
    Raster<Byte> rgb({3 * size.width, size.height});
    // Makes the first pixel of each row grey, with the row's number as its level, so that the 256
    // rows cover the 256 levels.
    ForEachPixel({3, size.height}, [&](int x, int y) { rgb(x, y) = static_cast<Byte>(y); });
    Raster<Byte> expected(rgb.Size());
    ForEachPixel(size, [&](int x, int y) {
        const Triple pixel{rgb(3 * x, y), rgb(3 * x + 1, y), rgb(3 * x + 2, y)};
        // The grey pixels are held to fixed numbers and not to the model: luma equals the level,
        // and both chroma values are exactly 128.
        std::ranges::copy(x == 0 ? Triple{y, 128, 128} : test::ModelYUV(pixel, pixel), &expected(3 * x, y));
    });
    ForEachVariant([&] {
        Raster<Byte> yuv(rgb.Size());
        ASSERT_EQ(RGBToYUV(Channels<Byte>::Packed(rgb.Plane(), 3, {0, 1, 2}),
                           Channels<Byte>::Packed(yuv.Plane(), 3, {0, 1, 2}), size),
                  Status::Ok);
        EXPECT_TRUE(yuv.Equals(expected));
    });
}

TEST(Primitives, YUV422ToRGBRoundsExactlyForEveryChroma) {
    const Size size{512, 256};
    // Two neighbouring pixels share a chroma sample, so 512 columns need 256. With u taken from
    // the column and v from the row, the 65,536 pairs all occur, each with two luma samples. For
    // example, pixels 6 and 7 of row 9 have u = 3 and v = 9.
    Raster<Byte> luma(size), u({256, 256}), v({256, 256}), expected({3 * size.width, size.height});
    ForEachPixel(size, [&](int x, int y) {
        u(x / 2, y) = static_cast<Byte>(x / 2);
        v(x / 2, y) = static_cast<Byte>(y);
        std::ranges::copy(test::ModelRGB({luma(x, y), x / 2, y}), &expected(3 * x, y));
    });
    ForEachVariant([&] {
        Raster<Byte> rgb(expected.Size());
        ASSERT_EQ(YUV422ToRGB(Channels<Byte>::Planar422(luma.Plane(), u.Plane(), v.Plane()),
                              Channels<Byte>::Packed(rgb.Plane(), 3, {0, 1, 2}), size),
                  Status::Ok);
        EXPECT_TRUE(rgb.Equals(expected));
    });
}

TEST(Primitives, LookUpReachesEveryEntry) {
    ForEachVariant([] {
        Raster<Byte> table({256, 1}), row({300, 1});
        auto expected = row;
        // The cast wraps at 256, so the row runs through the whole table and then through its
        // first 43 entries again. Sample 299 is left out of the call and must keep its value.
        for (int x = 0; x < 299; ++x) {
            row(x, 0) = static_cast<Byte>(x);
            expected(x, 0) = table(x % 256, 0);
        }
        // Source and destination are the same row: the indices are replaced in place.
        LookUpRow(std::span<const Byte, 256>(table.Plane().data, 256), row.Plane().data, 299);
        EXPECT_TRUE(row.Equals(expected));
    });
}

}  // namespace
}  // namespace kq::prim
