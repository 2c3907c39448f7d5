/*
 * Interpolates Bayer rows bilinearly from a window of three rows and delivers colour or grey.
 * DemosaicLinear() has three paths: byte output whose tables amount to plain factors is scaled
 * during interpolation, packed bytes without tables go straight to the output, and the rest passes
 * through rows of colours and then the tables, if any. The work goes in pairs, a red or blue site
 * and the green pixel to its right, so a row that begins with green starts with a pair at column
 * -1. Each band of rows has its own window and scratch rows.
 */
#include <optional>
#include <ranges>

#include "filters/convert/bayer/LinearRow.h"
#include "filters/convert/bayer/MosaicRows.h"
#include "primitives/LookUp.h"

namespace kq {
namespace {

using namespace bayer;
using GainTables = PerColor<std::vector<std::uint16_t>>;

template <class T>
PairColors<T> Interpolate(const PairSums<T>& sums) {
    using W = Wide<T>;
    // The green pixel and the mean of its four diagonal greens count equally: 100 with diagonals
    // adding up to 480 gives (120 + 100) / 2 = 110. Each division drops its fraction, so their
    // order matters.
    const W smoothed = W(W(sums.greenDiagonals >> 2) + sums.green) >> 1;
    return {.own = {sums.site, W(sums.horizontal >> 1)},
            .green = {W(sums.cross >> 2), smoothed},
            .other = {W(sums.diagonals >> 2), W(sums.vertical >> 1)}};
}

template <class T>
void ApplyTables(const GainTables& tables, ColorRow<T>& colors, int width) {
    for (const BayerColor color : {bcRed, bcGreen, bcBlue}) {
        if constexpr (sizeof(T) == 1) {
            // The tables hold 16-bit entries even for byte output, so the first 256 are narrowed
            // for the byte lookup; each table must have at least that many.
            std::array<T, 256> bytes;
            std::copy_n(tables[color].begin(), bytes.size(), bytes.begin());
            prim::LookUpRow(bytes, colors[color], width);
        } else {
            prim::LookUpRow(tables[color], colors[color], width);
        }
    }
}

/// A table of bytes as a factor with 16 fraction bits. Multiplying is several times as fast as looking up.
class ByteGain {
public:
    /// Nothing unless a factor gives every entry exactly, as one does for most tables without an offset.
    static std::optional<ByteGain> Of(const std::vector<std::uint16_t>& table) {
        std::uint32_t least = 0;
        for (std::uint32_t value = 1; value <= UINT8_MAX; ++value) {
            // The smallest factor that does not fall short of this entry, rounded up. The largest
            // of these is the least that could serve the whole table; if it overshoots somewhere,
            // a larger one would too, so one candidate is enough. For a table of 1.5 times the
            // value, entry 2 is 3 and gives 98304, which is 1.5 * 65536.
            least = std::max(least, ((std::uint32_t{table[value]} << kBits) + value - 1) / value);
        }
        const ByteGain gain(least);
        const auto agrees = [&](int value) { return gain.Apply(static_cast<std::uint16_t>(value)) == table[value]; };
        // Trying all 256 inputs also covers the limit at 255 and sums that do not fit 16 bits. A
        // table whose entry 0 is not 0 is refused, because a factor turns 0 into 0.
        return std::ranges::all_of(std::views::iota(0, UINT8_MAX + 1), agrees) ? std::optional(gain) : std::nullopt;
    }

    Pair<std::uint8_t> operator()(Pair<std::uint8_t> pair) const { return {Apply(pair.first), Apply(pair.second)}; }

private:
    static constexpr int kBits = 16;

    explicit ByteGain(std::uint32_t factor)
        : m_whole(static_cast<std::uint16_t>(factor >> kBits)), m_fraction(static_cast<std::uint16_t>(factor)) {}

    // Splitting the factor keeps both operands of each product to 16 bits and loses nothing, since
    // the whole part has no fraction to drop. For 1.5 and a value of 3, the parts are 3 and 1,
    // which gives 4.
    std::uint16_t Apply(std::uint16_t value) const {
        const auto fractionPart = static_cast<std::uint16_t>(std::uint32_t{value} * m_fraction >> kBits);
        return std::min<std::uint16_t>(static_cast<std::uint16_t>(value * m_whole + fractionPart), UINT8_MAX);
    }

    std::uint16_t m_whole;
    std::uint16_t m_fraction;
};

std::optional<PerColor<ByteGain>> ByteGainsOf(const GainTables& tables) {
    const auto red = ByteGain::Of(tables[bcRed]);
    const auto green = ByteGain::Of(tables[bcGreen]);
    const auto blue = ByteGain::Of(tables[bcBlue]);
    // All three colours must qualify; if one does not, all of them go through the tables.
    return red && green && blue ? std::optional(PerColor<ByteGain>{*red, *green, *blue}) : std::nullopt;
}

/// `fill(colors, around, y)` computes row y.
template <class T, class Fill>
void DemosaicRows(const Mosaic& mosaic, const DemosaicTarget<T>& target, std::size_t rowCost, Fill fill) {
    // The fill function is called from several threads, each with its own window and colour row,
    // so it must not change shared state.
    prim::ParallelRows(mosaic.size.height, rowCost, [&](prim::RowBand band) {
        MosaicRows<T> rows(mosaic, target.bitDepth, 3);
        ColorRow<T> colors(mosaic.size.width);
        for (int y = band.begin; y < band.end; ++y) {
            fill(colors, Neighbourhood(rows, y), y);
            colors.Write(target, y);
        }
    });
}

void DemosaicScaled(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target, const PerColor<ByteGain>& gains) {
    using T = std::uint8_t;
    DemosaicRows(mosaic, target, RowCost<T>(mosaic), [&](ColorRow<T>& colors, Neighbourhood<T> around, int y) {
        const BayerColor color = mosaic.RowColor(y);
        colors.Fill(mosaic, y,
                    [around, own = gains[color], green = gains[bcGreen], other = gains[Opposite(color)]](int x) {
                        const PairColors<T> plain = Interpolate(around.SumsAt(x));
                        // Scaling the pair before it is stored saves a second pass over the row.
                        return PairColors<T>{own(plain.own), green(plain.green), other(plain.other)};
                    });
    });
}

/// Whether the target is a row of packed blue, green and red bytes, which the colours can go to straight.
bool IsPackedBGR(const DemosaicTarget<std::uint8_t>& target) {
    const prim::Channels<std::uint8_t>& channels = target.channels;
    // The channels are listed as red, green and blue, so red at position 2 means that blue comes
    // first. With a step of 4 the last byte of each pixel is left alone.
    return (channels.step == 3 || channels.step == 4) && channels.count == 3 && channels.positions[0] == 2 &&
           channels.positions[1] == 1 && channels.positions[2] == 0;
}

/// Writes the pixel at `column` of the pair whose site lies at `x`.
void WritePixelOfPair(const Neighbourhood<std::uint8_t>& around, BayerColor rowColor, int x, int column,
                      std::uint8_t* pixels, int step) {
    const auto [own, green, other] = Interpolate(around.SumsAt(x));
    const auto pick = [&](Pair<std::uint8_t> pair) {
        // The column must be x or x + 1: the first is the site, the second the green pixel. With x
        // = -1 and column 0 this takes the green half of a pair whose site lies outside the image.
        return static_cast<std::uint8_t>(column == x ? pair.first : pair.second);
    };
    std::uint8_t* pixel = pixels + step * column;
    // Blue comes first in memory, and it is the row's own colour only if the row does not hold
    // red.
    pixel[0] = pick(rowColor == bcRed ? other : own);
    pixel[1] = pick(green);
    pixel[2] = pick(rowColor == bcRed ? own : other);
}

/// Interpolates straight into the output row: the mosaic is read once, into the window, and every pixel is written
/// once, with no rows of colours between.
void DemosaicIntoPixels(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target) {
    using T = std::uint8_t;
    const int width = mosaic.size.width;
    const int step = target.channels.step;
    prim::ParallelRows(mosaic.size.height, RowCost<T>(mosaic), [&](prim::RowBand band) {
        MosaicRows<T> rows(mosaic, target.bitDepth, 3);
        for (int y = band.begin; y < band.end; ++y) {
            const Neighbourhood<T> around(rows, y);
            const BayerColor color = mosaic.RowColor(y);
            T* pixels = target.channels.planes[0].Row(y);
            int x = -mosaic.FirstColorColumn(y);
            if (x < 0) {  // the row begins with the green half of a pair
                WritePixelOfPair(around, color, x, 0, pixels, step);
                x += 2;
            }
            // Returns the column where the vectors stopped, which is still the site of a pair, so
            // the loop below can go on from there in steps of two.
            x = InterpolateBytePairs({around.above, around.row, around.below}, color == bcRed, x, width, pixels, step);
            for (; x < width; x += 2) {  // what no vector took; a row may end with the site half of a pair
                WritePixelOfPair(around, color, x, x, pixels, step);
                if (x + 1 < width) {
                    WritePixelOfPair(around, color, x, x + 1, pixels, step);
                }
            }
        }
    });
}

/// The grey rule computes whole pairs of inner rows and columns; the others repeat the nearest of those. Where there is
/// no such pair it computes everything, from mirrored neighbours.
std::pair<int, int> ComputedGreyRange(int extent) {
    return extent < 4 ? std::pair{0, extent - 1} : std::pair{1, (extent - 2) / 2 * 2};
}

}  // namespace

template <class T>
void DemosaicLinear(const Mosaic& mosaic, const DemosaicTarget<T>& target, const GainTables* gainTables) {
    if constexpr (sizeof(T) == 1) {
        // Tables that do not reduce to factors fall through to the general path at the end, as do
        // 16-bit samples and targets laid out in another way.
        if (const auto gains = gainTables ? ByteGainsOf(*gainTables) : std::nullopt) {
            return DemosaicScaled(mosaic, target, *gains);
        }
        if (!gainTables && IsPackedBGR(target)) {
            return DemosaicIntoPixels(mosaic, target);
        }
    }
    const std::size_t rowCost = RowCost<T>(mosaic) * (gainTables ? 2 : 1);
    DemosaicRows(mosaic, target, rowCost, [&](ColorRow<T>& colors, Neighbourhood<T> around, int y) {
        colors.Fill(mosaic, y, [around](int x) { return Interpolate(around.SumsAt(x)); });
        // The tables come after the whole row is interpolated, so they act on the means and not on
        // the raw samples.
        if (gainTables) {
            ApplyTables(*gainTables, colors, mosaic.size.width);
        }
    });
}

// These are the two sample types that other files can link to, as the template's body is visible
// only here.
template void DemosaicLinear(const Mosaic&, const DemosaicTarget<std::uint8_t>&, const GainTables*);
template void DemosaicLinear(const Mosaic&, const DemosaicTarget<std::uint16_t>&, const GainTables*);

void DemosaicGrey(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target) {
    using T = std::uint8_t;
    // Only the parity of the copy matters: it decides which columns count as green. Swapping red
    // and blue would not change a mean of all three, so their order is of no concern.
    Mosaic greenFirst = mosaic;
    greenFirst.parity = 0;
    const int width = mosaic.size.width;
    const auto columnRange = ComputedGreyRange(width);
    const auto rowRange = ComputedGreyRange(mosaic.size.height);

    prim::ParallelRows(mosaic.size.height, RowCost<T>(mosaic), [&](prim::RowBand band) {
        MosaicRows<T> rows(mosaic, target.bitDepth, 3);
        ScratchRows<T> scratch(1, width);
        T* grey = scratch[0];
        for (int y = band.begin; y < band.end; ++y) {
            // Outer rows compute the nearest inner row again: with 7 rows, rows 5 and 6 both
            // repeat row 4, and row 0 repeats row 1.
            const int computed = std::clamp(y, rowRange.first, rowRange.second);
            ForEachPair(greenFirst, computed, [grey, around = Neighbourhood(rows, computed)](int x) {
                // Adding 1 before dividing by 3 rounds to the nearest value: a sum of 32 gives 11
                // and a sum of 31 gives 10.
                const auto mean = [](int a, int b, int c) { return Wide<T>(Wide<T>(a + b + c + 1) / 3); };
                const auto [own, green, other] = Interpolate(around.SumsAt(x));
                Pair<T>{mean(own.first, green.first, other.first), mean(own.second, green.second, other.second)}.Store(
                    grey + x);
            });
            // Pairs may also have written the outer columns and spilled past the ends, which is
            // why the row is built in scratch memory. Only now do the outer columns take their
            // final values, so this must precede the write.
            grey[0] = grey[columnRange.first];
            std::fill(grey + columnRange.second + 1, grey + width, grey[columnRange.second]);
            prim::WriteRun(target.channels, {0, y, width}, {grey});
        }
    });
}

}  // namespace kq
