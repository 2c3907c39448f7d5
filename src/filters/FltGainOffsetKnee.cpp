/*
 * Applies an offset, a gain and a second offset to each channel, in place. DoExecute picks the
 * sample type by bit depth; AdjustImage turns the setup into integer adjustments and chooses the
 * mosaic, planar or packed way. Each of these describes a row as a short repeating pattern, which
 * Adjust then applies band by band.
 */
#include "filters/FltGainOffsetKnee.h"

#include <algorithm>

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "primitives/GainOffset.h"

namespace kq {
namespace {

using prim::Adjustment;
using Adjustments = std::array<Adjustment, GainOffsetSetup::kChannels>;

/// Mosaic and 4:2:2 rows go in groups of so many samples; the products of the rest are truncated, not rounded.
constexpr int kGroup = 4;
constexpr std::size_t kCostPerByte = 1;

/// The channels of a row's first two pixels, by the parity that the row has.
constexpr int kMosaicChannels[][2] = {{1, 0}, {0, 1}, {2, 3}, {3, 2}};

// Limits percentages to -100 to 100 and gains to 0 to 255 units, then truncates both. At 16 units
// for a gain of 1.0, 1.55 gives 24.8 and acts as 24, which is 1.5. The largest gain is 255 / 16,
// just under 16.
Adjustments AdjustmentsOf(const GainOffsetSetup& setup, int max) {
    // In this order of operations 100 % of 255 is 254.
    const auto levels = [max](double percent) {
        return static_cast<int>(max / 100.0 * std::clamp(percent, -100.0, 100.0));
    };
    Adjustments channels;
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        const double gain = std::clamp<double>(setup.gains[channel] * Adjustment::kUnitGain, 0, UINT8_MAX);
        channels[channel] = {levels(setup.masterOffset_pc), static_cast<int>(gain), levels(setup.offsets_pc[channel])};
    }
    return channels;
}

/// `size.width` counts samples. The rows take the `patterns` in turn.
template <class T>
void Adjust(prim::Plane<T> samples, prim::Size size, std::span<const prim::GainOffset<T>> patterns, int tail = 0) {
    constexpr PrimitiveCall kCall{"kq::CFltGainOffsetKnee::DoExecute",
                                  sizeof(T) == 1 ? "ippiMulC_8u_C1IRSfs" : "ippiMulC_16u_C1IRSfs"};
    ForEachBand(kCall, size.width > 0 ? size.height : 0, kCostPerByte * sizeof(T) * size.width,
                [&](prim::RowBand band) {
                    // Rows can be joined only if there is no padding between them and the pattern
                    // does not restart. It runs on because such a row holds whole periods: 3
                    // samples per RGB pixel, or a multiple of 4 in 4:2:2, where the tail is then
                    // 0.
                    if (patterns.size() == 1 && tail == 0 && samples.pitch == int{sizeof(T)} * size.width) {
                        // As one row, whose vectors stay aligned.
                        return patterns[0].Apply({samples.Row(band.begin), samples.pitch * band.Count()},
                                                 {size.width * band.Count(), 1});
                    }
                    prim::Status status = prim::Status::Ok;
                    for (int y = band.begin; status == prim::Status::Ok && y < band.end; ++y) {
                        // The pattern goes by the row's number in the image, not in the band, so a
                        // band may start on an odd row.
                        status = patterns[y % patterns.size()].Apply(samples.From(0, y), {size.width, 1}, tail);
                    }
                    return status;
                });
}

// Below a row of green and red lies one of blue and green, and flipping the bmpBG bit of the
// parity finds it. A width of 10 leaves a tail of 2 samples.
template <class T>
void AdjustMosaic(prim::Plane<T> samples, prim::Size size, int parity, const Adjustments& channels, T max) {
    const auto pattern = [&](int rowParity) {
        const auto [even, odd] = kMosaicChannels[rowParity];
        return prim::GainOffset<T>(std::array{channels[even], channels[odd]}, max);
    };
    const prim::GainOffset<T> patterns[] = {pattern(parity), pattern(parity ^ bmpBG)};
    Adjust<T>(samples, size, patterns, size.width % kGroup);
}

template <class T>
void AdjustPlanes(const prim::Channels<T>& image, prim::Size size, const Adjustments& channels, T max) {
    for (int plane = 0; plane < (image.count == 1 ? 1 : 3); ++plane) {
        const prim::GainOffset<T> pattern({&channels[plane], 1}, max);
        // Rounds down: 5 columns of Y go with 2 of U and 2 of V.
        const int width = image.splitChroma && plane > 0 ? size.width / 2 : size.width;
        Adjust<T>(image.planes[plane], {width, size.height}, {&pattern, 1});
    }
}

template <class T>
void AdjustPacked(const prim::Channels<T>& image, prim::Size size, const Adjustments& channels, T max) {
    std::array<Adjustment, kGroup> period;  // the x of RGBx keeps the neutral one
    for (int channel = 0; channel < image.count; ++channel) {
        period[image.positions[channel]] = channels[channel];
    }
    const bool subsampled = image.step == 2;
    // The 4:2:2 period spans two pixels, of which the loop has set only the first Y and the U.
    // With Y at position 1 and U at 0, it becomes channels 1, 0, 2, 0.
    if (subsampled) {
        period[image.positions[0] + 2] = channels[0];
        period[image.positions[1] + 2] = channels[2];
    }
    const prim::GainOffset<T> pattern({period.data(), subsampled ? period.size() : std::size_t(image.step)}, max);
    const int width = size.width * image.step;
    Adjust<T>(image.planes[0], {width, size.height}, {&pattern, 1}, subsampled ? width % kGroup : 0);
}

template <class T>
void AdjustImage(const CImageLayout2D& layout, const GainOffsetSetup& setup) {
    const auto strip = convert::Strip::Of(layout);
    const prim::Channels<T> image = strip.Channels<T>();
    const T max = MaxSampleOf<T>(layout);
    const Adjustments channels = AdjustmentsOf(setup, max);
    const int parity = layout.GetAttribute(ilaBayerParity).value_or(bmpUndefined);
    // Grey images without a parity in this range take channel 0 throughout. The check also keeps
    // the index into kMosaicChannels within its four rows.
    if (image.count == 1 && parity >= bmpGR && parity <= bmpGB) {
        AdjustMosaic(image.planes[0], strip.size, parity, channels, max);
    } else if (image.step == 1) {
        AdjustPlanes(image, strip.size, channels, max);
    } else {
        AdjustPacked(image, strip.size, channels, max);
    }
}

}  // namespace

CFltGainOffsetKnee::CFltGainOffsetKnee() : CFltBase("GainOffsetKnee", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfRGBx888Planar, ibpfRGB888Packed,
        ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
        ibpfBGR888Packed, ibpfYUV422Packed, ibpfYUV422_10Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar});
    // clang-format on
}

// Depths above 8 bits are held in two-byte samples.
CImageLayout2D* CFltGainOffsetKnee::DoExecute(CBufferInstaller&, CRequestMemory&, CImageLayout2D& input) {
    (input.GetFormatInfo().bitDepth > 8 ? AdjustImage<std::uint16_t> : AdjustImage<std::uint8_t>)(input, m_setup);
    return &input;
}

}  // namespace kq
