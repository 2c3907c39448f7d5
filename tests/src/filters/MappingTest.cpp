// The lookup table, the watermark and the channel split.

#include "filters/FltChannelSplit.h"
#include "filters/FltLUT.h"
#include "filters/FltWatermark.h"
#include "src/filters/ChannelModel.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Values = std::vector<int32_t>;

class LookupTable : public WorkerTest {
protected:
    LookupTable() { worker.SetEnabled(true); }

    // In this mode table 0 carries the values and table 4 the levels they belong to. The tables
    // between them stay empty.
    void SetPairs(LUTInterpolationMode interpolation, const Values& levels, const Values& values) {
        CFltLUT::Tables tables;
        tables[0] = values;
        tables[4] = levels;
        worker.SetTables(std::make_shared<CFltLUT::Tables>(tables), {LUTMode::Interpolated, interpolation});
    }

    CFltLUT worker;
};

TEST_F(LookupTable, EachChannelGoesThroughItsOwnTable) {
    // Differs from table to table, so a mixed-up channel shows. Results reach 1499, beyond what 8
    // or 10 bits hold, which exercises the cap at the depth.
    const auto entry = [](int table, int index) { return (index * 37 + table * 101) % 1500; };
    auto tables = std::make_shared<CFltLUT::Tables>();
    ForEachPixel({3000, 4}, [&](int index, int table) { (*tables)[table].push_back(entry(table, index)); });
    worker.SetTables(tables, {LUTMode::Direct});
    ForEachImage(worker, [&](TestImage& image) {
        Bytes expected = image.bytes;
        const int max = (1 << image.layout.GetFormatInfo().bitDepth) - 1;
        const auto channels = ChannelsOf(image.layout, expected);
        // A single channel uses table 0, while several channels use the tables from 1 on.
        int table = channels.size() == 1 ? 0 : 1;
        for (const ChannelView& channel : channels) {
            ForEachPixel(channel.size, [&](int x, int y) {
                const int value = channel.Get(x, y);
                // Table 1 turns 50 into (1850 + 101) % 1500 = 451, which an 8-bit image stores as
                // 255. Values without an entry, from 3000 on, stay as they are.
                channel.Set(x, y, value < 3000 ? std::min(entry(table, value), max) : value);
            });
            ++table;
        }
        Execute(worker, image.layout);
        EXPECT_TRUE(SameBytes(image.bytes, expected));
    });
}

TEST_F(LookupTable, InterpolatesBetweenTheLevelsAndLeavesWhatIsOutside) {
    using enum LUTInterpolationMode;
    const struct {
        LUTInterpolationMode mode;
        // Samples below the first level or above the last, here 9 and 41, are left alone.
        // Threshold holds the value of the level below. Linear rounds halves up: 250.5 becomes
        // 251. Four cubic points on (level / 10)^3 give 3.375 and 15.625 between them, hence 3 and
        // 16; three points give a parabola, whose 1600 is capped at 1023. A repeated level is a
        // jump with a separate curve on each side. A level without a value is ignored, and without
        // levels nothing changes.
        Values levels, values, expected;
    } cases[] = {
        {Threshold, {10, 20, 30, 40}, {100, 400, 900, 1000}, {9, 100, 100, 400, 1000, 41}},
        {Linear, {10, 20, 30, 40}, {100, 401, 900, 1000}, {9, 100, 251, 651, 1000, 41}},
        {Cubic, {10, 20, 30, 40}, {1, 8, 27, 64}, {9, 1, 3, 16, 64, 41}},
        {Cubic, {10, 20, 40}, {100, 400, 1600}, {9, 100, 225, 625, 1023, 41}},
        {Cubic, {10, 20, 20, 40}, {0, 10, 50, 70}, {9, 0, 5, 55, 70, 41}},
        {Linear, {10, 40, 70000}, {0, 30}, {9, 0, 5, 15, 30, 41}},
        {Linear, {}, {1, 2}, {9, 10, 15, 25, 40, 41}},
    };
    for (const auto& [mode, levels, values, expected] : cases) {
        TestImage image(ibpfMono10, {6, 1}, {9, 10, 15, 25, 40, 41});
        SetPairs(mode, levels, values);
        EXPECT_EQ(SamplesOf(Execute(worker, image.layout)), expected);
    }
    TestImage image(ibpfMono8, {3, 3});
    // A single level spans no interval, so the library call refuses it.
    SetPairs(Linear, {0}, {9});
    EXPECT_THAT(LogOfRefusal(worker, image), HasSubstr("kq::ippLUTFunctionCall"));
}

class Watermark : public WorkerTest {
protected:
    Watermark() { worker.SetEnabled(true); }

    /// The samples of a black 5x4 image, as digits, after adding a quarter.
    std::string Drawn(const WatermarkSetup& setup, prim::Size size = {5, 4}) {
        // The image is black and one pass adds 64, so sample / 64 counts how often a pixel was
        // drawn.
        TestImage image(ibpfMono8, size, std::vector<int>(size.width * size.height));
        worker.SetUp(setup);
        std::string digits;
        for (const int sample : SamplesOf(Execute(worker, image.layout))) {
            // A line takes width + 1 characters with its space. At width 5 the fifth digit finds a
            // remainder of 4, and 4 + 1 == 5 appends the space.
            digits +=
                std::to_string(sample / 64) + (digits.size() % (size.width + 1) + 1 == size_t(size.width) ? " " : "");
        }
        return digits;
    }

    CFltWatermark worker;
};

TEST_F(Watermark, BandsStayInsideTheImage) {
    using Point = WatermarkSetup::Point;
    // By default the bands cross at ((5 - 1) / 2, (4 - 1) / 2) = (2, 1). The crossing shows 2,
    // since each band is drawn by itself.
    EXPECT_EQ(Drawn({}), "00100 11211 00100 00100 ");
    // An even thickness of 2 reaches one pixel to the left of and above the centre: columns 0 and
    // 1, rows 0 and 1.
    EXPECT_EQ(Drawn({.centre = Point{1, 1}, .thickness = 2}), "22111 22111 11000 11000 ");
    EXPECT_EQ(Drawn({.centre = Point{1, 3}, .thickness = 3}), "10000 10000 21111 10000 ");
    // A centre far outside ends up in the last column, without overflow on the way, and the huge
    // thickness is cut to what is drawn here: one column and three rows.
    EXPECT_EQ(Drawn({.centre = Point{INT32_MAX, 0}, .thickness = 500}), "11112 11112 11112 00001 ");
    // An image one line high gets no band.
    EXPECT_EQ(Drawn({.thickness = 1}, {3, 1}), "000 ");
}

TEST_F(Watermark, ColoursEqualTheModel) {
    using enum WatermarkColorMode;
    const std::array colors{0x1234, 0xFEDC, 0x0F0F, 7};
    for (const WatermarkColorMode mode : {Standard, Inverted, User}) {
        worker.SetUp({.colorMode = mode, .userColor = colors});
        ForEachImage(worker, [&](TestImage& image) {
            Bytes expected = image.bytes;
            const PixelFormatInfo& info = image.layout.GetFormatInfo();
            const int range = 1 << info.bitDepth;
            auto channels = ChannelsOf(image.layout, expected);
            // In 4:2:2 the mark changes Y alone, so U and V are expected unchanged.
            channels.resize(std::string_view(info.name).starts_with("ibpfYUV422") ? 1 : channels.size());
            for (const ChannelView& channel : channels) {
                // User colours go by the position in memory, not by the channel: in RGB data red
                // lies third and takes colors[2]. Formats that aren't plainly interleaved take the
                // first colour.
                const int color =
                    colors[info.arrangement == Arrangement::Interleaved ? channel.first / channel.sampleBytes : 0];
                ForEachPixel(channel.size, [&](int x, int y) {
                    // Runs twice where the bands cross. There, inverting restores the sample and
                    // the standard mode adds two quarters. The remainder makes sums wrap, so 250 +
                    // 64 becomes 58 at 8 bits, and cuts user colours to the depth.
                    for (int n = (x == (channel.size.width - 1) / 2) + (y == (channel.size.height - 1) / 2); n > 0;
                         --n) {
                        const int value = channel.Get(x, y);
                        channel.Set(x, y,
                                    (mode == User       ? color
                                     : mode == Inverted ? range - 1 - value
                                                        : value + range / 4) %
                                        range);
                    }
                });
            }
            Execute(worker, image.layout);
            EXPECT_TRUE(SameBytes(image.bytes, expected));
        });
    }
}

class ChannelSplit : public WorkerTest {
protected:
    ChannelSplit() { worker.SetEnabled(true); }

    CFltChannelSplit worker;
};

// One channel as the split should deliver it. `at` reads the source bytes when called, not when
// the model is built, so they must still be there and unchanged.
struct Channel {
    prim::Size size;
    std::function<int(int, int)> at;
};

int PackedSample(const uint8_t* bytes, int pixel) {
    // Two pixels share three bytes, and the middle byte holds the low four bits of both. AB CD EF
    // gives 0xABC for pixel 0 and 0xEFD for pixel 1, whose pair begins at the middle byte.
    const uint8_t* pair = bytes + 3 * pixel / 2;
    return pixel % 2 == 0 ? pair[0] << 4 | pair[1] >> 4 : pair[1] << 4 | (pair[0] & 15);
}

/// In the order of the mode.
std::vector<Channel> ChannelsToSplit(const CImageLayout2D& layout, Bytes& bytes, ChannelSplitMode mode) {
    const TBufferPixelFormat format = layout.GetFormat();
    const prim::Size size{layout.GetWidth(), layout.GetHeight()};
    const bool single = mode == ChannelSplitMode::ExtractSingle;
    std::vector<ChannelView> views = ChannelsOf(layout, bytes);
    // ChannelsOf reports three channels, but the split also delivers the fourth byte. The copy
    // keeps the pitches and only moves the start.
    if (format == ibpfRGBx888Packed) {
        views.push_back(views[0]);
        views[3].first = 3;
    }
    const std::string_view name = layout.GetFormatInfo().name;
    // Extraction from the packed format counts in memory order, so index 0 is byte 0. Laid side by
    // side, the planes come out in the reverse of their channel order.
    if ((single && format == ibpfRGBx888Packed) ||
        (mode == ChannelSplitMode::Horizontal && format == ibpfRGBx888Planar)) {
        std::swap(views[0], views[2]);
    }
    std::vector<Channel> channels;
    for (int i = 0; i < std::ssize(views); ++i) {
        Channel& channel = channels.emplace_back(size, [view = views[i]](int x, int y) { return view.Get(x, y); });
        // Rounds down for U as well, so at width 5 the extra U sample of packed data is not part
        // of the result.
        channel.size.width /= name.starts_with("ibpfYUV422") && i > 0 ? 2 : 1;
        if (format == ibpfMono12Packed_V2) {
            // The pixel number runs on from line to line, since the lines of this format follow
            // each other without padding.
            channel.at = [&bytes, size](int x, int y) { return PackedSample(bytes.data(), y * size.width + x); };
        } else if (format == ibpfBGR101010Packed_V2) {
            const ChannelView words{&bytes, 0, 4, layout.GetLinePitch(), 4, size};
            // Each pixel is a 32-bit word with ten bits per channel. Extraction counts from the
            // low bits, the other modes from bits 20 to 29 downwards.
            channel.at = [=](int x, int y) { return words.Get(x, y) >> 10 * (single ? i : 2 - i) & 1023; };
        }
    }
    // U comes first in memory, so for extraction index 0 is U, with its half width, and index 1 is
    // Y.
    if (single && name.starts_with("ibpfYUV422_UYVY")) {
        std::swap(channels[0], channels[1]);
    }
    if (layout.HasAttribute(ilaBayerParity)) {
        // A mosaic becomes four channels of half size, one for each place in the 2x2 cell in
        // reading order. Which colour the parity gives a place doesn't matter. An odd last column
        // or line is dropped.
        const auto at = std::exchange(channels, {})[0].at;
        ForEachPixel({2, 2}, [&](int column, int row) {
            channels.push_back(
                {{size.width / 2, size.height / 2}, [=](int x, int y) { return at(2 * x + column, 2 * y + row); }});
        });
    }
    return channels;
}

/// The index of a channel's first sample in the result.
int StartOf(int channel, const CImageLayout2D& input, prim::Size size, bool vertical) {
    const auto [width, height] = size;
    const int bytes = input.GetFormatInfo().bytesPerPixel;
    if (input.HasAttribute(ilaBayerParity) && input.GetFormat() == ibpfMono12Packed_V2) {
        return channel * (width / 2) * (vertical ? height / 2 : 1);
    }
    if (input.HasAttribute(ilaBayerParity)) {
        // Channels are spaced by the undivided size, not by their own. For 5x7 the vertical starts
        // are 0, 7, 14 and 21 although a channel has 2 * 3 = 6 samples; the horizontal starts are
        // 0, 2, 5 and 7, because the product is halved last.
        return vertical ? channel * (height * (width / 2 * bytes) / 2) / bytes : channel * width / 2;
    }
    // V shares the block of U and starts half a width into its lines. For 5x7 stacked vertically,
    // U starts at 35 and V at 37.
    const bool isV = channel == 2 && std::string_view(input.GetFormatInfo().name).starts_with("ibpfYUV422");
    return (isV ? 1 : channel) * width * (vertical ? height : 1) + (isV ? width / 2 : 0);
}

TEST_F(ChannelSplit, EveryChannelLandsWhereTheModelPutsIt) {
    using enum ChannelSplitMode;
    const auto check = [&](TestImage& image, ChannelSplitMode mode, int index) {
        CImageLayout2D& input = image.layout;
        const prim::Size size{input.GetWidth(), input.GetHeight()};
        const int depth = input.GetFormatInfo().bitDepth;
        std::vector<Channel> channels = ChannelsToSplit(input, image.bytes, mode);
        std::vector<int> starts;
        for (int i = 0; i < std::ssize(channels); ++i) {
            starts.push_back(StartOf(i, input, size, mode == Vertical));
        }
        if (mode == ExtractSingle) {
            // An index beyond the last channel selects the last one, so 3 means channel 2 of three
            // and channel 0 of one.
            channels = {channels[std::min<size_t>(index, channels.size() - 1)]};
        }
        // At a width or height of 1 a halved channel has no samples, and the worker must refuse
        // the image. For ibpfMono12Packed_V2 the outcome isn't checked.
        if (channels.back().size.width == 0 || channels.back().size.height == 0) {
            if (input.GetFormat() != ibpfMono12Packed_V2) {
                EXPECT_THAT(LogOfRefusal(worker, image), HasSubstr("errorcode: -6"));
            }
            return;
        }
        const CImageLayout2D& output = Execute(worker, input);
        ASSERT_EQ(output.GetChannelCountOfLayout(), 1);
        ASSERT_EQ(output.GetFormatInfo().bitDepth, depth);
        EXPECT_FALSE(output.HasAttribute(ilaBayerParity));
        const int width = output.GetWidth();
        for (size_t i = 0; i < channels.size(); ++i) {
            ForEachPixel(channels[i].size, [&](int x, int y) {
                const int at = starts[i] + y * width + x;
                ASSERT_LT(at, width * output.GetHeight());
                ASSERT_EQ(output.GetFormat() == ibpfMono12Packed_V2 ? PackedSample(output.GetData(), at)
                                                                    : SampleAt(output, at % width, at / width),
                          channels[i].at(x, y));
            });
        }
    };
    for (const auto& [mode, index] :
         {std::pair{Vertical, 0}, {Horizontal, 0}, {ExtractSingle, 0}, {ExtractSingle, 1}, {ExtractSingle, 3}}) {
        worker.SetUp(mode, index);
        ForEachImage(worker, [&, mode = mode, index = index](TestImage& image) {
            if (image.layout.GetChannelCountOfLayout() == 1) {
                // Images with one channel are also tested as a mosaic. This is a separate image,
                // so the plain one is checked without the attribute.
                TestImage mosaic(image.layout.GetFormat(), {image.layout.GetWidth(), image.layout.GetHeight()}, 2);
                mosaic.layout.SetAttribute(ilaBayerParity, bmpGB);
                check(mosaic, mode, index);
            }
            check(image, mode, index);
        });
    }
}

TEST_F(ChannelSplit, ResultsHaveTheKnownSizes) {
    using enum ChannelSplitMode;
    // From a 5x7 image. A stacked mosaic has 4 * 7 / 2 = 14 lines of 5 / 2 = 2 samples; side by
    // side it is 2 * 5 = 10 wide and 7 / 2 = 3 high.
    const struct {
        TBufferPixelFormat format;
        ChannelSplitMode mode;
        prim::Size expected;
    } cases[] = {
        {ibpfMono16, Vertical, {2, 14}},         {ibpfMono16, Horizontal, {10, 3}},
        {ibpfMono8, ExtractSingle, {2, 3}},      {ibpfRGBx888Packed, Horizontal, {20, 7}},
        {ibpfRGBx888Planar, Vertical, {5, 21}},  {ibpfYUV422Planar, Vertical, {5, 14}},
        {ibpfYUV422Packed, Horizontal, {10, 7}}, {ibpfYUV422_UYVYPacked, ExtractSingle, {2, 7}},
    };
    for (const auto& [format, mode, expected] : cases) {
        TestImage image(format, {5, 7});
        // Set for the colour formats too, where it must have no effect: their expected sizes are
        // those of whole channels.
        image.layout.SetAttribute(ilaBayerParity, bmpRG);
        worker.SetUp(mode, 0);
        const CImageLayout2D& output = Execute(worker, image.layout);
        EXPECT_THAT((std::array{output.GetWidth(), output.GetHeight()}), ElementsAre(expected.width, expected.height));
        // Planes already lie one below the other, so a vertical split hands back the input itself.
        EXPECT_EQ(&output == &image.layout, format == ibpfRGBx888Planar);
    }
}

}  // namespace
}  // namespace kq::test
