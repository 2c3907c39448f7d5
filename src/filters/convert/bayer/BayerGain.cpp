/*
 * Multiplies a Bayer mosaic in place, in bands of rows, with integer factors that count
 * sixteenths. The bit depth selects byte or word samples, the colour of a row selects two of the
 * four gains, and its even and odd columns get one each. No row depends on another, so the bands
 * may run in any order.
 */
#include "filters/convert/bayer/BayerGain.h"

#include <limits>

#include "chain/image/ImageLayout.h"
#include "filters/convert/bayer/MosaicRows.h"

namespace kq {
namespace {

using namespace bayer;

constexpr std::uint32_t kUnitGain = 16;
constexpr int kGroup = 4;

// Truncates: 1.3 becomes 20 steps, which is 1.25, and 1.05 becomes 16, which leaves the row
// untouched. The upper limit keeps a 16-bit sample times the steps within 32 bits.
std::uint32_t ToSteps(double gain) {
    return static_cast<std::uint32_t>(std::clamp<double>(gain * kUnitGain, 0, UINT16_MAX));
}

template <class T>
void MultiplyRow(T* row, int width, std::uint32_t even, std::uint32_t odd, std::uint32_t max) {
    const int grouped = width / kGroup * kGroup;
    // If neither factor is above 1, no product exceeds its sample, so the limit of the type is
    // enough.
    const std::uint32_t limit = std::max(even, odd) > kUnitGain ? max : std::numeric_limits<T>::max();
    prim::VectorLoop(grouped / 2, [=](int pair) {
        const auto scale = [=](std::uint32_t sample, std::uint32_t steps) {
            // With 20 steps, 103 gives 2060 and rounds to 129; the truncating loop below makes it
            // 128.
            return static_cast<Wide<T>>(std::min((sample * steps + kUnitGain / 2) / kUnitGain, limit));
        };
        const auto [first, second] = Pair<T>::Load(row + 2 * pair);
        Pair<T>{scale(first, even), scale(second, odd)}.Store(row + 2 * pair);
    });
    for (int x = grouped; x < width; ++x) {
        row[x] = static_cast<T>(std::min(row[x] * (x % 2 == 0 ? even : odd) / kUnitGain, max));
    }
}

template <class T>
void MultiplyRows(const Mosaic& mosaic, prim::Plane<T> samples, const std::array<double, 4>& gains) {
    prim::ParallelRows(mosaic.size.height, 2 * sizeof(T) * mosaic.size.width, [&](prim::RowBand band) {
        for (int y = band.begin; y < band.end; ++y) {
            const double* colorAndGreen = &gains[mosaic.RowColor(y) == bcRed ? 0 : 2];
            // Each pair of gains holds the colour first and its green second, so the first colour
            // column, 0 or 1, is also the index of the gain for even columns.
            const std::uint32_t even = ToSteps(colorAndGreen[mosaic.FirstColorColumn(y)]);
            const std::uint32_t odd = ToSteps(colorAndGreen[1 - mosaic.FirstColorColumn(y)]);
            if (even != kUnitGain || odd != kUnitGain) {
                MultiplyRow(samples.Row(y), mosaic.size.width, even, odd, MaxSample(mosaic.bitDepth));
            }
        }
    });
}

}  // namespace

void ApplyGainBayer(CImageLayout2D& layout, int parity, const std::array<double, 4>& gains) {
    std::uint8_t* data = layout.GetData();
    const Mosaic mosaic{
        data, layout.GetLinePitch(), {layout.GetWidth(), layout.GetHeight()}, layout.GetFormatInfo().bitDepth, parity};
    if (mosaic.bitDepth <= 8) {
        MultiplyRows<std::uint8_t>(mosaic, {data, mosaic.pitch}, gains);
    } else {
        MultiplyRows<std::uint16_t>(mosaic, {reinterpret_cast<std::uint16_t*>(data), mosaic.pitch}, gains);
    }
}

}  // namespace kq
