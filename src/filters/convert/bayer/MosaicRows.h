#pragma once

#include <algorithm>
#include <vector>

#include "filters/convert/bayer/Demosaic.h"
#include "primitives/Dispatch.h"
#include "primitives/Parallel.h"

/// What the demosaic kernels share. They work on pairs of pixels, a red or blue site and the green one to its right, in
/// rows that have a margin; so one loop serves all four parities and needs no case for the ends of a row.
namespace kq::bayer {

using prim::Pair;
using prim::Wide;

/// Rows of scratch samples that may be indexed a little beyond both ends.
template <class T>
class ScratchRows {
public:
    ScratchRows(int rows, int width) : m_stride(width + 2 * kMargin), m_samples(std::size_t(rows) * m_stride) {}

    T* operator[](int row) { return m_samples.data() + std::size_t(row) * m_stride + kMargin; }

private:
    static constexpr int kMargin = 8;

    int m_stride;
    std::vector<T> m_samples;
};

/// A window that slides down a mosaic. Its rows have the wanted depth and are mirrored by one sample at every edge.
template <class T>
class MosaicRows {
public:
    /// A row stays valid until one is asked for that lies `window` rows away, or further.
    MosaicRows(const Mosaic& mosaic, int bitDepth, int window);

    /// From -1 to the height.
    const T* operator[](int y);

private:
    void Load(int y, T* row) const;

    Mosaic m_mosaic;
    int m_bitDepth;
    ScratchRows<T> m_rows;
    std::vector<int> m_heldRows;
};

/// The sums from which linear interpolation makes a pair's colours.
template <class T>
struct PairSums {
    Wide<T> site, cross, diagonals;                       ///< at the red or blue site
    Wide<T> green, horizontal, vertical, greenDiagonals;  ///< at the green site
};

/// A row with the ones above and below it.
template <class T>
struct Neighbourhood {
    const T* above;
    const T* row;
    const T* below;

    Neighbourhood(MosaicRows<T>& rows, int y) : above(rows[y - 1]), row(rows[y]), below(rows[y + 1]) {}

    PairSums<T> SumsAt(int x) const {
        const auto [aboveLeft, aboveSite] = Pair<T>::Load(above + x - 1);
        const auto [aboveGreen, aboveRight] = Pair<T>::Load(above + x + 1);
        const auto [left, site] = Pair<T>::Load(row + x - 1);
        const auto [green, right] = Pair<T>::Load(row + x + 1);
        const auto [belowLeft, belowSite] = Pair<T>::Load(below + x - 1);
        const auto [belowGreen, belowRight] = Pair<T>::Load(below + x + 1);
        using W = Wide<T>;
        const W atSite = aboveSite + belowSite;
        const W atGreen = aboveGreen + belowGreen;
        return {.site = site,
                .cross = W(atSite + left + green),
                .diagonals = W(atGreen + aboveLeft + belowLeft),
                .green = green,
                .horizontal = W(site + right),
                .vertical = atGreen,
                .greenDiagonals = W(atSite + aboveRight + belowRight)};
    }
};

/// The colours of a pair, named from its row's point of view.
template <class T>
struct PairColors {
    Pair<T> own;  ///< red in a row that holds red, else blue
    Pair<T> green;
    Pair<T> other;  ///< the colour of the rows above and below
};

/// Calls function(x) for the red or blue site of every pair that holds a pixel of row y; the first may be column -1.
template <class Function>
void ForEachPair(const Mosaic& mosaic, int y, Function function) {
    const int first = -mosaic.FirstColorColumn(y);
    prim::VectorLoop((mosaic.size.width - first + 1) / 2, [first, function](int pair) { function(first + 2 * pair); });
}

inline BayerColor Opposite(BayerColor color) {
    return color == bcRed ? bcBlue : bcRed;
}

/// The red, green and blue of one output row.
template <class T>
class ColorRow {
public:
    explicit ColorRow(int width) : m_width(width), m_rows(3, width) {}

    T* operator[](BayerColor color) { return m_rows[color]; }

    /// `colorsAt` takes the column of a pair of mosaic row y and gives its PairColors.
    template <class Function>
    void Fill(const Mosaic& mosaic, int y, Function colorsAt) {
        const BayerColor color = mosaic.RowColor(y);
        ForEachPair(mosaic, y,
                    [colorsAt, own = m_rows[color], green = m_rows[bcGreen], other = m_rows[Opposite(color)]](int x) {
                        const PairColors<T> colors = colorsAt(x);
                        colors.own.Store(own + x);
                        colors.green.Store(green + x);
                        colors.other.Store(other + x);
                    });
    }

    void Write(const DemosaicTarget<T>& target, int y) {
        prim::WriteRun(target.channels, {0, y, m_width}, {m_rows[bcRed], m_rows[bcGreen], m_rows[bcBlue]});
    }

private:
    int m_width;
    ScratchRows<T> m_rows;
};

/// A gain in steps of 1/32, as the packed modes and the fixed-point kernels apply it.
template <class T>
class FixedGain {
public:
    FixedGain(double gain, unsigned max)
        : m_steps(static_cast<std::uint32_t>(std::clamp(static_cast<float>(gain) * (1 << kBits), 0.0F, kMaxSteps))),
          m_max(max) {}

    /// The scaled mean of 1, 2 or 4 samples.
    template <int Count>
    Wide<T> OfSum(std::uint32_t sum) const {
        using Product = std::conditional_t<sizeof(T) == 1, std::uint32_t, std::uint64_t>;
        return static_cast<Wide<T>>(std::min<Product>(Product{sum} * m_steps / (Count << kBits), m_max));
    }

private:
    static constexpr int kBits = 5;
    static constexpr float kMaxSteps = 1 << 22;  // saturates every sample but 0, and cannot overflow the product

    std::uint32_t m_steps;
    std::uint32_t m_max;
};

template <class T>
PerColor<FixedGain<T>> FixedGains(const PerColor<double>& gains, unsigned max) {
    return {FixedGain<T>(gains[bcRed], max), FixedGain<T>(gains[bcGreen], max), FixedGain<T>(gains[bcBlue], max)};
}

inline unsigned MaxSample(int bitDepth) {
    return (1U << bitDepth) - 1;
}

/// What ParallelRows() is told that a row costs: about eight passes over its samples.
template <class T>
std::size_t RowCost(const Mosaic& mosaic) {
    return 8 * sizeof(T) * mosaic.size.width;
}

}  // namespace kq::bayer
