/*
 * Flips images top-down, left-right or both, in place. MirrorImage moves whole pixels in one go
 * where the channels share a mode, and otherwise lets MirrorChannels treat each channel alone.
 * Both describe the samples to move by a step and a bit mask, and Mirror spreads the work over
 * bands. DoExecute finally updates the Bayer parity, if the image has one.
 */
#include "filters/FltMirror.h"

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "primitives/Mirror.h"

namespace kq {
namespace {

using Modes = CFltMirror::Modes;

constexpr const char* kApplyFilter = "kq::CFltMirror::ApplyFilter";
constexpr const char* kProcess422 = "kq::CFltMirror::ProcessYUV422PackedData";
constexpr PrimitiveCall kPlaneCall{"kq::CFltMirror::DoExecute", "ippiMirror_8u_C1IR"};
constexpr PrimitiveCall kChannelCall{"kq::CFltMirror::PackedChannelMirror", "pMirrorFn"};

/// By the bytes in a sample and the samples in a pixel.
constexpr PrimitiveCall kWholeImageCalls[2][4] = {{{kApplyFilter, "ippiMirror_8u_C1IR"},
                                                   {kProcess422, "ippiMirror_8u_C4IR"},
                                                   {kApplyFilter, "ippiMirror_8u_C3IR"},
                                                   {kApplyFilter, "ippiMirror_8u_AC4IR"}},
                                                  {{kApplyFilter, "ippiMirror_16u_C1IR"},
                                                   {kProcess422, "ippiMirror_16u_C4IR"},
                                                   {kApplyFilter, "ippiMirror_16u_C3IR"}}};

prim::Flip FlipOf(std::int32_t mode) {
    return {.rows = (mode & mmTopDown) != 0, .columns = (mode & mmLeftRight) != 0};
}

template <class T>
void Mirror(const PrimitiveCall& call, prim::Plane<T> plane, prim::Size size, prim::SampleChoice samples,
            std::int32_t mode) {
    if (size.width == 0) {  // the chroma of a single column
        return;
    }
    const prim::Flip flip = FlipOf(mode);
    const std::size_t rowCost = (flip.rows ? 4 : 2) * sizeof(T) * samples.step * size.width;
    // Bands divide the rows that the flip has to visit, as RowsToMirror counts them, which need
    // not be the plane's height.
    ForEachBand(call, prim::RowsToMirror(size.height, flip), rowCost,
                [&](prim::RowBand band) { return prim::Mirror(plane, size, samples, flip, band); });
}

template <class T>
void MirrorWhole(const prim::Channels<T>& image, prim::Size size, std::int32_t mode) {
    const PrimitiveCall& call = kWholeImageCalls[sizeof(T) - 1][image.step - 1];
    const prim::Plane<T> pixels = image.planes[0];
    if (image.step != 2) {
        // Three channels give the mask 0b111, which leaves the fourth sample of RGBx out of the
        // move.
        return Mirror(call, pixels, size, {image.step, (1U << image.count) - 1}, mode);
    }
    // Swapping rows keeps every sample in its column, so the 4:2:2 pairs need no special care.
    if ((mode & mmLeftRight) == 0) {
        return Mirror(call, pixels, size, {2, 0b11}, mode);
    }
    // The pairs of a 4:2:2 row change places; an odd last pixel has no partner and stays in its column.
    const int pairs = size.width / 2;
    // Y is reversed pixel by pixel, but U and V as a pair, so that U still comes before V. At
    // width 5 the first two calls cover columns 0 to 3; the third starts at sample 8, which is
    // column 4, and can only flip it top-down. At even widths the third has no columns and does
    // nothing.
    Mirror(call, pixels, {2 * pairs, size.height}, {2, 1U << image.positions[0]}, mode);
    Mirror(call, pixels, {pairs, size.height}, {4, 0b101U << image.positions[1]}, mode);
    Mirror(call, pixels.From(4 * pairs, 0), {size.width % 2, size.height}, {2, 0b11}, mode & mmTopDown);
}

template <class T>
void MirrorChannels(const prim::Channels<T>& image, prim::Size size, const Modes& modes) {
    const bool subsampled = image.count == 2;
    for (int channel = 0; channel < std::ssize(modes); ++channel) {
        const bool isChroma = subsampled && channel > 0;
        const prim::Size extent{isChroma ? size.width / 2 : size.width, size.height};
        if (image.step == 1) {
            Mirror(kPlaneCall, image.planes[channel], extent, {}, modes[channel]);
        } else {
            // In packed 4:2:2, U and V recur every 4 samples, with V two after U: if U is at
            // position 1, V is at 3. The chroma extent counts pairs, so width 5 gives 2.
            const int position = isChroma ? image.positions[1] + 2 * (channel - 1) : image.positions[channel];
            Mirror(kChannelCall, image.planes[0], extent, {isChroma ? 4 : image.step, 1U << position}, modes[channel]);
        }
    }
}

template <class T>
void MirrorImage(const convert::Strip& strip, const Modes& modes) {
    const prim::Channels<T> image = strip.Channels<T>();
    // Mono images follow modes[0] alone. Planar ones go channel by channel even if the modes
    // agree, as their samples do not lie side by side.
    if (image.count == 1 || (image.step > 1 && modes[0] == modes[1] && modes[0] == modes[2])) {
        MirrorWhole(image, strip.size, modes[0]);
    } else {
        MirrorChannels(image, strip.size, modes);
    }
}

// Swapping rows flips the bmpBG bit and swapping columns the bmpRG bit, so bmpRG becomes bmpBG
// when both happen. An unknown parity becomes bmpUndefined, but without a swap it is returned as
// it came.
std::int32_t GetMirroredBayerParity(std::int32_t parity, bool rowsSwapped, bool columnsSwapped) {
    const int change = (rowsSwapped ? bmpBG : 0) | (columnsSwapped ? bmpRG : 0);  // what becomes of green-red
    return change != 0 && (parity < bmpGR || parity > bmpGB) ? bmpUndefined : parity ^ change;
}

}  // namespace

CFltMirror::CFltMirror() : CFltBase("Mirror", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
        ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
        ibpfRGBx888Packed, ibpfRGBx888Planar,
        ibpfYUV422Packed, ibpfYUV422_10Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar});
    // clang-format on
}

CImageLayout2D* CFltMirror::DoExecute(CBufferInstaller&, CRequestMemory&, CImageLayout2D& input) {
    const auto image = convert::Strip::Of(input);
    (image.BitDepth() > 8 ? MirrorImage<std::uint16_t> : MirrorImage<std::uint8_t>)(image, m_modes);

    // Only an even extent changes the parity. Of 4 rows, row 3 comes to the top and brings the
    // other colours; of 5, row 4 does, which has the same colours as row 0. modes[0] decides, as
    // it does for the samples of a mono image.
    if (const auto parity = input.GetAttribute(ilaBayerParity)) {
        const prim::Flip flip = FlipOf(m_modes[0]);
        input.SetAttribute(ilaBayerParity, GetMirroredBayerParity(*parity, flip.rows && image.size.height % 2 == 0,
                                                                  flip.columns && image.size.width % 2 == 0));
    }
    return &input;
}

}  // namespace kq
