#include "filters/convert/bayer/MosaicRows.h"
#include "primitives/LookUp.h"

namespace kq {
namespace {

using namespace bayer;
using GainTables = PerColor<std::vector<std::uint16_t>>;

template <class T>
PairColors<T> Interpolate(const PairSums<T>& sums) {
    using W = Wide<T>;
    const W smoothed = W(W(sums.greenDiagonals >> 2) + sums.green) >> 1;
    return {.own = {sums.site, W(sums.horizontal >> 1)},
            .green = {W(sums.cross >> 2), smoothed},
            .other = {W(sums.diagonals >> 2), W(sums.vertical >> 1)}};
}

template <class T>
void ApplyTables(const GainTables& tables, ColorRow<T>& colors, int width) {
    for (const BayerColor color : {bcRed, bcGreen, bcBlue}) {
        if constexpr (sizeof(T) == 1) {
            std::array<T, 256> bytes;
            std::copy_n(tables[color].begin(), bytes.size(), bytes.begin());
            prim::LookUpRow(bytes, colors[color], width);
        } else {
            prim::LookUpRow(tables[color], colors[color], width);
        }
    }
}

/// The grey rule computes whole pairs of inner rows and columns; the others repeat the nearest of those. Where there is
/// no such pair it computes everything, from mirrored neighbours.
std::pair<int, int> ComputedGreyRange(int extent) {
    return extent < 4 ? std::pair{0, extent - 1} : std::pair{1, (extent - 2) / 2 * 2};
}

}  // namespace

template <class T>
void DemosaicLinear(const Mosaic& mosaic, const DemosaicTarget<T>& target, const GainTables* gainTables) {
    prim::ParallelRows(mosaic.size.height, RowCost<T>(mosaic) * (gainTables ? 2 : 1), [&](prim::RowBand band) {
        MosaicRows<T> rows(mosaic, target.bitDepth, 3);
        ColorRow<T> colors(mosaic.size.width);
        for (int y = band.begin; y < band.end; ++y) {
            colors.Fill(mosaic, y, [around = Neighbourhood(rows, y)](int x) { return Interpolate(around.SumsAt(x)); });
            if (gainTables) {
                ApplyTables(*gainTables, colors, mosaic.size.width);
            }
            colors.Write(target, y);
        }
    });
}

template void DemosaicLinear(const Mosaic&, const DemosaicTarget<std::uint8_t>&, const GainTables*);
template void DemosaicLinear(const Mosaic&, const DemosaicTarget<std::uint16_t>&, const GainTables*);

void DemosaicGrey(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target) {
    using T = std::uint8_t;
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
            const int computed = std::clamp(y, rowRange.first, rowRange.second);
            ForEachPair(greenFirst, computed, [grey, around = Neighbourhood(rows, computed)](int x) {
                const auto mean = [](int a, int b, int c) { return Wide<T>(Wide<T>(a + b + c + 1) / 3); };
                const auto [own, green, other] = Interpolate(around.SumsAt(x));
                Pair<T>{mean(own.first, green.first, other.first), mean(own.second, green.second, other.second)}.Store(
                    grey + x);
            });
            grey[0] = grey[columnRange.first];
            std::fill(grey + columnRange.second + 1, grey + width, grey[columnRange.second]);
            prim::WriteRun(target.channels, {0, y, width}, {grey});
        }
    });
}

}  // namespace kq
