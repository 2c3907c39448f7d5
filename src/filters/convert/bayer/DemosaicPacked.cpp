/*
 * Builds each output row of colour from two mosaic rows, which halves the height, and separately
 * sorts raw samples into four quarter images. The two colour kernels fix their gains once and then
 * run bands of row pairs in parallel. Each band owns its sliding window and scratch rows, because
 * fetching a row changes the window. A pair of rows is turned into a ColorRow and written before
 * the next pair begins.
 */
#include <limits>

#include "filters/convert/bayer/MosaicRows.h"

namespace kq {
namespace {

using namespace bayer;

/// The gains as the upper row of every pair of rows sees them.
template <class T>
struct RowGains {
    FixedGain<T> own, green, other;
};

template <class T>
RowGains<T> MakeRowGains(const Mosaic& mosaic, int bitDepth, const PerColor<double>& gains) {
    const bool unit = gains == PerColor<double>{1.0, 1.0, 1.0};  // then nothing is limited either
    // For a 10-bit target, a sample of 600 with a gain of 2.0 gives 1200 and is cut to 1023.
    const auto fixed = FixedGains<T>(gains, unit ? std::numeric_limits<T>::max() : MaxSample(bitDepth));
    // The pattern repeats every two rows, so rows 0 and 1 speak for every pair.
    return {fixed[mosaic.RowColor(0)], fixed[bcGreen], fixed[mosaic.RowColor(1)]};
}

/// At the ends of a row that has another above it, the lower row's colour is a mean of those two rows.
template <class T>
void BlendRowEnds(const Mosaic& mosaic, const Neighbourhood<T>& around, const FixedGain<T>& gain, T* other) {
    const auto mean = [&](int x) { return static_cast<T>(gain.template OfSum<2>(around.above[x] + around.below[x])); };
    const int last = mosaic.size.width - 1;
    if (mosaic.FirstColorColumn(0) == 0) {
        other[0] = mean(1);
    } else if (mosaic.RowColor(1) == bcRed) {
        other[0] = mean(0);  // although the red here is native; blue in the same place is not blended
    }
    // The last column is green in the lower row here. With 640 columns and a first colour column
    // of 1, 639 % 2 is 1 and column 638 supplies the value.
    if (last % 2 == mosaic.FirstColorColumn(0)) {
        other[last] = mean(last - 1);
    }
}

/// The colours of the 2 x 2 cells of two rows.
template <class T>
void ColorCells(const Mosaic& mosaic, const T* top, const T* bottom, const RowGains<T>& gains, ColorRow<T>& cells) {
    const int site = mosaic.FirstColorColumn(0);
    prim::VectorLoop(mosaic.size.width / 2, [=, own = cells[mosaic.RowColor(0)], green = cells[bcGreen],
                                             other = cells[mosaic.RowColor(1)]](int cell) {
        const auto at = [cell](const T* row, int column) { return Pair<T>::Load(row + 2 * cell + column).first; };
        own[cell] = static_cast<T>(gains.own.template OfSum<1>(at(top, site)));
        // The two greens of a cell lie on a diagonal; at unit gain 100 and 103 give 203 * 32 / 64,
        // rounded down to 101.
        green[cell] = static_cast<T>(gains.green.template OfSum<2>(at(top, 1 - site) + at(bottom, site)));
        other[cell] = static_cast<T>(gains.other.template OfSum<1>(at(bottom, 1 - site)));
    });
}

/// Puts the mean of every two cells between them; the last cell fills what is left of the row.
template <class T>
void StretchCells(T* cells, T* row, int width) {
    const int count = width / 2;
    // Needs a width of at least 2. Both copies land in the scratch margin and serve the extra turn
    // of the loop: in a row of 5, cells 10 and 20 become 10, 15, 20, 20, 20.
    cells[count] = cells[count + 1] = cells[count - 1];
    prim::VectorLoop(count + 1, [=](int cell) {
        Pair<T>{cells[cell], Wide<T>((cells[cell] + cells[cell + 1]) >> 1)}.Store(row + 2 * cell);
    });
}

}  // namespace

template <class T>
void DemosaicLinearPacked(const Mosaic& mosaic, const DemosaicTarget<T>& target, const PerColor<double>& gains) {
    const RowGains<T> rowGains = MakeRowGains<T>(mosaic, target.bitDepth, gains);
    prim::ParallelRows(mosaic.size.height / 2, 2 * RowCost<T>(mosaic), [&](prim::RowBand band) {
        // Rows 2y - 1 to 2y + 1 must stay valid together, hence a window of three.
        MosaicRows<T> rows(mosaic, target.bitDepth, 3);
        ColorRow<T> colors(mosaic.size.width);
        for (int y = band.begin; y < band.end; ++y) {
            const Neighbourhood around(rows, 2 * y);
            colors.Fill(mosaic, 0, [around, gain = rowGains](int x) {
                // Here x is a red or blue site of the upper row, and the lower row has green
                // beneath it. Each pixel therefore takes its green unaveraged from one of the two
                // rows. When x is -1, the first pixel of the pair falls into the margin and is
                // never written out.
                const auto [site, topGreen] = Pair<T>::Load(around.row + x);
                const auto right = Pair<T>::Load(around.row + x + 2).first;
                const auto [bottomGreen, other] = Pair<T>::Load(around.below + x);
                const auto left = Pair<T>::Load(around.below + x - 2).second;
                return PairColors<T>{
                    .own = {gain.own.template OfSum<1>(site), gain.own.template OfSum<2>(site + right)},
                    .green = {gain.green.template OfSum<1>(bottomGreen), gain.green.template OfSum<1>(topGreen)},
                    .other = {gain.other.template OfSum<2>(left + other), gain.other.template OfSum<1>(other)}};
            });
            // For the first pair the row above is row 1 mirrored, so a mean would change nothing.
            // Blending has to follow Fill(), whose values it replaces.
            if (y > 0) {
                BlendRowEnds(mosaic, around, rowGains.other, colors[mosaic.RowColor(1)]);
            }
            colors.Write(target, y);
        }
    });
}

template <class T>
void DemosaicPackedInterpolation(const Mosaic& mosaic, const DemosaicTarget<T>& target, const PerColor<double>& gains) {
    const RowGains<T> rowGains = MakeRowGains<T>(mosaic, target.bitDepth, gains);
    const int width = mosaic.size.width;
    prim::ParallelRows(mosaic.size.height / 2, 2 * RowCost<T>(mosaic), [&](prim::RowBand band) {
        MosaicRows<T> rows(mosaic, target.bitDepth, 2);
        ColorRow<T> cells(width / 2);
        ColorRow<T> colors(width);
        for (int y = band.begin; y < band.end; ++y) {
            ColorCells(mosaic, rows[2 * y], rows[2 * y + 1], rowGains, cells);
            for (const BayerColor color : {bcRed, bcGreen, bcBlue}) {
                StretchCells(cells[color], colors[color], width);
            }
            colors.Write(target, y);
        }
    });
}

template <class T>
void BayerRawToPlanes(const Mosaic& mosaic, const DemosaicTarget<T>& target) {
    const auto [width, height] = mosaic.size;
    const prim::Plane<T> image = target.channels.planes[0];
    MosaicRows<T> rows(mosaic, target.bitDepth, 1);
    for (int y = 0; y < height; ++y) {
        // Red rows fill the left half and blue rows the right; red and blue go to the top, greens
        // to the bottom. With 640 x 480 pixels, a blue row 5 whose blue starts at column 1 puts
        // blue in row 2 and green in row 242, both from column 320.
        const int left = mosaic.RowColor(y) == bcRed ? 0 : width / 2;
        T* even = image.Row(y / 2) + left;
        T* odd = image.Row(height / 2 + y / 2) + left;
        if (mosaic.FirstColorColumn(y) != 0) {
            std::swap(even, odd);
        }
        prim::SplitRow(rows[y], 2, {even, odd}, width / 2);
        if (width % 2 != 0) {
            even[width / 2] = rows[y][width - 1];
        }
    }
}

#define KQ_INSTANTIATE(T)                                                                                        \
    template void DemosaicLinearPacked(const Mosaic&, const DemosaicTarget<T>&, const PerColor<double>&);        \
    template void DemosaicPackedInterpolation(const Mosaic&, const DemosaicTarget<T>&, const PerColor<double>&); \
    template void BayerRawToPlanes(const Mosaic&, const DemosaicTarget<T>&);
KQ_INSTANTIATE(std::uint8_t)
KQ_INSTANTIATE(std::uint16_t)

}  // namespace kq
