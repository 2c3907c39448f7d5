/*
 * Demosaics with an estimate of green that follows edges, then rebuilds red and blue from their
 * differences to green, which vary less than the colours themselves. For each inner row, Convert()
 * first brings the green estimates up to one row ahead, then combines three rows of differences
 * into colours, and last overwrites the outer columns with bilinear values. The outer rows are
 * bilinear throughout. Each band of rows has its own object, so threads share no scratch memory,
 * and estimates next to a band's edge are computed in both bands.
 */
#include <type_traits>

#include "filters/convert/bayer/MosaicRows.h"

namespace kq {
namespace {

using namespace bayer;

constexpr prim::Size kMinimumSize{6, 4};
constexpr int kBorder = 2;  // rows and columns that are interpolated bilinearly

/// Converts a band of rows. Of the green estimate it keeps three rows, each as the difference between a red or blue
/// sample and the green at that site; the site in column x has entry x / 2.
template <class T>
class EdgeSensingBand {
public:
    // Five mosaic rows are enough: estimating row y + 1 reads as far as row y + 3, and nothing
    // done for row y reaches back beyond row y - 1.
    EdgeSensingBand(const Mosaic& mosaic, const DemosaicTarget<T>& target)
        : m_mosaic(mosaic),
          m_target(target),
          m_rows(mosaic, target.bitDepth, 2 * kBorder + 1),
          m_differences(3, mosaic.size.width / 2),
          m_colors(mosaic.size.width) {}

    void Convert(prim::RowBand band) {
        const auto [width, height] = m_mosaic.size;
        // Row y needs the differences of rows y - 1 to y + 1, so a band that begins at row 8
        // starts with row 7. Row 0 is never needed, because the first row that uses differences is
        // row 2, which reaches back to row 1.
        int nextEstimate = std::max(band.begin - 1, 1);
        for (int y = band.begin; y < band.end; ++y) {
            if (y < kBorder || y >= height - kBorder) {
                InterpolateBorder(y, 0, width);
            } else {
                for (; nextEstimate <= y + 1; ++nextEstimate) {
                    EstimateGreen(nextEstimate);
                }
                AddColorDifferences(y);
                // This must follow AddColorDifferences(), which fills the outer columns from sites
                // beyond the edge of the row; those values are replaced here.
                InterpolateBorder(y, 0, kBorder);
                InterpolateBorder(y, width - kBorder, width);
            }
            m_colors.Write(m_target, y);
        }
    }

private:
    using W = Wide<T>;
    using Signed = std::make_signed_t<W>;

    // A ring of three rows: estimating row y + 1 overwrites row y - 2, which is no longer needed.
    // Rows must therefore be estimated in ascending order.
    Signed* Differences(int y) { return m_differences[y % 3]; }

    static int Cross(const Neighbourhood<T>& around, int x) {
        return around.above[x] + around.below[x] + around.row[x - 1] + around.row[x + 1];
    }

    /// The mean of the neighbours that lie inside the image. Mirroring gives just that, except for three of them.
    int BorderGreen(const Neighbourhood<T>& around, int x, int y) const {
        const bool atSide = x == 0 || x == m_mosaic.size.width - 1;
        const bool atTopOrBottom = y == 0 || y == m_mosaic.size.height - 1;
        // In a corner both directions are mirrored, so each neighbour counts twice and a quarter
        // of the sum is still the right mean.
        if (atSide == atTopOrBottom) {
            return Cross(around, x) / 4;
        }
        // On one edge a single neighbour counts twice and is taken out once. At the left edge with
        // 10 above, 20 below and 30 to the right, the mirrored sum is 90, and (90 - 30) / 3 gives
        // 20.
        return (Cross(around, x) - (atSide ? around.row[x - 1] : around.above[x])) / 3;
    }

    void InterpolateBorder(int y, int begin, int end) {
        const Neighbourhood around(m_rows, y);
        // Neighbouring rows hold different colours, so the row below names the colour that this
        // row lacks.
        T* own = m_colors[m_mosaic.RowColor(y)];
        T* green = m_colors[bcGreen];
        T* other = m_colors[m_mosaic.RowColor(y + 1)];
        const auto besides = [](const T* row, int x) { return row[x - 1] + row[x + 1]; };
        for (int x = begin; x < end; ++x) {
            if (x % 2 == m_mosaic.FirstColorColumn(y)) {
                own[x] = around.row[x];
                green[x] = static_cast<T>(BorderGreen(around, x, y));
                other[x] = static_cast<T>((besides(around.above, x) + besides(around.below, x)) / 4);
            } else {
                own[x] = static_cast<T>(besides(around.row, x) / 2);
                green[x] = around.row[x];
                other[x] = static_cast<T>((around.above[x] + around.below[x]) / 2);
            }
        }
    }

    void EstimateGreen(int y) {
        const auto [width, height] = m_mosaic.size;
        const int first = m_mosaic.FirstColorColumn(y);
        const Neighbourhood around(m_rows, y);
        Signed* differences = Differences(y);
        const auto bilinear = [&](int x) { differences[x / 2] = Signed(around.row[x] - Cross(around, x) / 4); };

        // These rows have no second neighbour of the same colour above or below, so no gradient
        // can be taken along the column. Their estimates are still needed by the inner rows beside
        // them.
        if (y < kBorder || y >= height - kBorder) {
            for (int x = first; x < width; x += 2) {
                bilinear(x);
            }
            return;
        }
        prim::VectorLoop((width - first + 1) / 2, [=, farAbove = m_rows[y - 2], farBelow = m_rows[y + 2]](int site) {
            const int x = first + 2 * site;
            const auto at = [x](const T* row) { return Pair<T>::Load(row + x).first; };
            const auto [farLeft, left] = Pair<T>::Load(around.row + x - 2);
            const auto [sample, right] = Pair<T>::Load(around.row + x);
            // Measures how far the centre lies from the mean of the two nearest samples of its own
            // colour along one direction. With a centre of 100, samples of 100 and 100 give 0, and
            // samples of 60 and 60 give 40.
            const auto gradient = [centre = sample](W sum) {
                const auto difference = Signed(W(sum >> 1) - centre);
                return std::max(difference, Signed(-difference));
            };
            const Signed alongRow = gradient(farLeft + at(around.row + 2));
            const Signed alongColumn = gradient(at(farAbove) + at(farBelow));
            const W horizontal = left + right;
            const W vertical = at(around.above) + at(around.below);
            // Twice the sum along the weaker gradient, or both sums when there is none.
            const W sum =
                (alongRow > alongColumn ? vertical : horizontal) + (alongRow < alongColumn ? horizontal : vertical);
            // If the row has the weaker gradient and its greens are 90 and 94, the sum is 368 and
            // green is 92; a sample of 100 then leaves a difference of 8.
            differences[site] = Signed(sample - (sum >> 2));
        });
        // The loop above looked two columns to each side, which leaves the image at these sites,
        // so they are redone. Columns 0 and width - 1 can stay as they are: inner pixels use no
        // difference from there.
        for (const int x : {1, width - 2}) {
            if (x % 2 == first) {
                bilinear(x);
            }
        }
    }

    void AddColorDifferences(int y) {
        const int first = m_mosaic.FirstColorColumn(y);
        const auto max = static_cast<Signed>(MaxSample(m_target.bitDepth));
        // In the rows above and below, the sites lie one column to the left and to the right.
        prim::VectorLoop(
            (m_mosaic.size.width - first + 1) / 2,
            [max, row = m_rows[y] + first, here = Differences(y), above = Differences(y - 1) + first,
             below = Differences(y + 1) + first, own = m_colors[m_mosaic.RowColor(y)] + first,
             green = m_colors[bcGreen] + first, other = m_colors[m_mosaic.RowColor(y + 1)] + first](int site) {
                // A difference may carry the result out of range: green 50 with a mean difference
                // of -55 gives -5, which becomes 0. The comparison has to be signed for that.
                const auto add = [max](W base, Signed difference) {
                    return W(std::min(std::max(Signed(base + difference), Signed{0}), max));
                };
                const int x = 2 * site;
                const auto [sample, nativeGreen] = Pair<T>::Load(row + x);
                // Taking the stored difference away from the sample gives back the green estimate
                // exactly, so it needs no limit.
                const auto estimate = W(sample - here[site]);
                const auto horizontal = Signed(here[site] + here[site + 1]);
                const auto vertical = Signed(above[site] + below[site]);
                const auto diagonal = Signed(vertical + above[site - 1] + below[site - 1]);
                // A green pixel gets the row's own colour from the sites to its left and right,
                // and the other colour from those above and below. A red or blue site gets the
                // opposite colour from its four diagonal sites.
                Pair<T>{sample, add(nativeGreen, horizontal / 2)}.Store(own + x);
                Pair<T>{estimate, nativeGreen}.Store(green + x);
                Pair<T>{add(estimate, diagonal / 4), add(nativeGreen, vertical / 2)}.Store(other + x);
            });
    }

    const Mosaic& m_mosaic;
    const DemosaicTarget<T>& m_target;
    MosaicRows<T> m_rows;
    ScratchRows<Signed> m_differences;
    ColorRow<T> m_colors;
};

}  // namespace

template <class T>
void DemosaicEdgeSensing(const Mosaic& mosaic, const DemosaicTarget<T>& target) {
    // In smaller images the border of two pixels on each side would leave fewer than two inner
    // columns or would overlap in height. No tables are passed, so this path applies no gains
    // either.
    if (mosaic.size.width < kMinimumSize.width || mosaic.size.height < kMinimumSize.height) {
        DemosaicLinear(mosaic, target);
        return;
    }
    prim::ParallelRows(mosaic.size.height, 2 * RowCost<T>(mosaic),
                       [&](prim::RowBand band) { EdgeSensingBand<T>(mosaic, target).Convert(band); });
}

// The template is defined only here, so both sample types must be instantiated for callers
// elsewhere to link.
template void DemosaicEdgeSensing(const Mosaic&, const DemosaicTarget<std::uint8_t>&);
template void DemosaicEdgeSensing(const Mosaic&, const DemosaicTarget<std::uint16_t>&);

}  // namespace kq
