/*
 * Converts Bayer mosaics to grey, colour or luma with chroma in integer arithmetic. The grey
 * kernel weighs the raw neighbours of each pixel directly, with the gains multiplied into the luma
 * weights. The other two share EstimateColors(), which applies the gains while it interpolates and
 * hands each finished row to a callback that writes it, after turning it into luma and chroma
 * where needed. Fractions are dropped at several steps, so reordering the arithmetic changes the
 * output.
 */
#include "filters/convert/bayer/MosaicRows.h"

namespace kq {
namespace {

using namespace bayer;
using Byte = std::uint8_t;
using Weights = PerColor<std::int64_t>;

constexpr int kWeightBits = 10;
constexpr PerColor<double> kLuma{0.299, 0.587, 0.114};
constexpr PerColor<double> kU{-0.147, -0.289, 0.436};
constexpr PerColor<double> kV{0.615, -0.515, -0.100};
constexpr int kNeutralChroma = 128;

/// The factors count with single precision.
Weights MakeWeights(const PerColor<double>& coefficients, const PerColor<double>& factors) {
    Weights weights;
    for (const BayerColor color : {bcRed, bcGreen, bcBlue}) {
        const double factor = static_cast<float>(factors[color]);
        // Truncates toward zero: with a factor of 1 the luma weights become 306, 601 and 116.
        // Their sum is 1023 and not 1024, so white at 255 gives a luma of 254.
        weights[color] = static_cast<std::int64_t>(factor * coefficients[color] * (1 << kWeightBits));
    }
    return weights;
}

// The shift rounds negative values down, so -1 becomes -1 and not 0; the offset is added before
// the result is limited, which keeps negative chroma.
Byte ToSample(std::int64_t weighted, int offset = 0) {
    return static_cast<Byte>(std::clamp<std::int64_t>((weighted >> kWeightBits) + offset, 0, UINT8_MAX));
}

/// The weighted mean of the neighbours inside the image, from the sum of `count` mirrored ones. The weight is divided
/// before it is applied, so the result depends on how many there are.
std::int64_t WeightedMean(std::int64_t weight, int mirroredSum, int count, int inside) {
    // With a weight of 601 and neighbours of 100, four inside give 150 * 400 = 60000, where the
    // undivided weight would give 60100.
    return (weight / inside) * (mirroredSum * inside / count);
}

Byte Luma(const Mosaic& mosaic, const Neighbourhood<Byte>& around, int x, int y, const Weights& weights) {
    // The number of neighbours inside the image in each direction; their product is the number of
    // diagonal ones: 4 inside, 2 on an edge and 1 in a corner.
    const int columns = x == 0 || x == mosaic.size.width - 1 ? 1 : 2;
    const int rows = y == 0 || y == mosaic.size.height - 1 ? 1 : 2;
    const int horizontal = around.row[x - 1] + around.row[x + 1];
    const int vertical = around.above[x] + around.below[x];
    const int diagonals = around.above[x - 1] + around.above[x + 1] + around.below[x - 1] + around.below[x + 1];
    const auto own = weights[mosaic.RowColor(y)], green = weights[bcGreen], other = weights[mosaic.RowColor(y + 1)];

    if (x % 2 == mosaic.FirstColorColumn(y)) {
        // For green only a corner counts as two neighbours. On a plain edge all four mirrored ones
        // are used, so the neighbour facing inwards weighs double.
        const bool corner = columns * rows == 1;
        return ToSample(own * around.row[x] + WeightedMean(green, horizontal + vertical, 4, corner ? 2 : 4) +
                        WeightedMean(other, diagonals, 4, columns * rows));
    }
    // At a green site half the weight goes to the pixel itself and half to the mean of its
    // diagonal greens. The row's own colour comes from the sides, the other from above and below.
    return ToSample(green / 2 * around.row[x] + WeightedMean(green / 2, diagonals, 4, columns * rows) +
                    WeightedMean(own, horizontal, 2, columns) + WeightedMean(other, vertical, 2, rows));
}

/// Calls finish(colors, y) with the colour estimate of each row.
template <class Finish>
void EstimateColors(const Mosaic& mosaic, const PerColor<double>& gains, Finish finish) {
    const auto fixed = FixedGains<Byte>(gains, UINT8_MAX);
    // The callback runs on several threads at once, so it must not change anything they share. The
    // colour row belongs to the band, and the callback may overwrite it.
    prim::ParallelRows(mosaic.size.height, 2 * RowCost<Byte>(mosaic), [&](prim::RowBand band) {
        MosaicRows<Byte> rows(mosaic, 8, 3);
        ColorRow<Byte> colors(mosaic.size.width);
        for (int y = band.begin; y < band.end; ++y) {
            colors.Fill(
                mosaic, y,
                [around = Neighbourhood(rows, y), own = fixed[mosaic.RowColor(y)], green = fixed[bcGreen],
                 other = fixed[mosaic.RowColor(y + 1)]](int x) {
                    const PairSums<Byte> sums = around.SumsAt(x);
                    // The sums go in undivided, and the number given to OfSum tells how many
                    // samples each stands for. A green of 100 with diagonals adding up to 480
                    // gives 100 + 120 = 220, which counts as two samples.
                    return PairColors<Byte>{
                        .own = {own.OfSum<1>(sums.site), own.OfSum<2>(sums.horizontal)},
                        .green = {green.OfSum<4>(sums.cross), green.OfSum<2>(sums.green + (sums.greenDiagonals >> 2))},
                        .other = {other.OfSum<4>(sums.diagonals), other.OfSum<2>(sums.vertical)}};
                });
            finish(colors, y);
        }
    });
}

}  // namespace

void BayerToMono8_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<Byte>& target, const PerColor<double>& gains) {
    // With the gains inside the weights, only the finished luma is limited to a byte, not each
    // colour.
    const Weights weights = MakeWeights(kLuma, gains);
    prim::ParallelRows(mosaic.size.height, 16 * RowCost<Byte>(mosaic), [&](prim::RowBand band) {
        MosaicRows<Byte> rows(mosaic, target.bitDepth, 3);
        for (int y = band.begin; y < band.end; ++y) {
            const Neighbourhood around(rows, y);
            Byte* luma = target.channels.planes[0].Row(y);
            for (int x = 0; x < mosaic.size.width; ++x) {
                luma[x] = Luma(mosaic, around, x, y, weights);
            }
        }
    });
}

void BayerToRGBx888Packed_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<Byte>& target,
                                     const PerColor<double>& gains) {
    EstimateColors(mosaic, gains, [&](ColorRow<Byte>& colors, int y) { colors.Write(target, y); });
}

void BayerToYUV422Packed_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<Byte>& target,
                                    const PerColor<double>& gains, double uWeight, double vWeight) {
    // EstimateColors() has already applied the gains, so luma takes factors of 1 and chroma only
    // its own weight.
    const Weights luma = MakeWeights(kLuma, {1.0, 1.0, 1.0});
    const Weights chroma[] = {MakeWeights(kU, {uWeight, uWeight, uWeight}),
                              MakeWeights(kV, {vWeight, vWeight, vWeight})};
    EstimateColors(mosaic, gains, [&](ColorRow<Byte>& colors, int y) {
        // Luma and chroma take the place of red and green, the first two channels.
        Byte *red = colors[bcRed], *green = colors[bcGreen], *blue = colors[bcBlue];
        for (int x = 0; x < mosaic.size.width; ++x) {
            // The three colours are copied first, because red and green are overwritten before the
            // last use. Pure red at 255 gives a luma of 76, a U of 90 and a V of 284, which is
            // limited to 255.
            const auto weigh = [r = red[x], g = green[x], b = blue[x]](const Weights& weights) {
                return weights[bcRed] * r + weights[bcGreen] * g + weights[bcBlue] * b;
            };
            red[x] = ToSample(weigh(luma));
            green[x] = ToSample(weigh(chroma[x % 2]), kNeutralChroma);
        }
        colors.Write(target, y);
    });
}

}  // namespace kq
