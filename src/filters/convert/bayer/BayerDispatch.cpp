/*
 * Turns a pair of images into the mosaic and target descriptions that the demosaic kernels take,
 * and picks the kernel, the sample type and the form of the gains for each entry point. Region()
 * cuts the mosaic down to what both images cover, while PackedColor(), Mono() and
 * HalfHeightPlanes() describe where the kernel writes. Three entry points also look at the
 * processor flags: two of them fall back to another kernel, the third then does nothing.
 */
#include "filters/convert/bayer/BayerDispatch.h"

#include <algorithm>

#include "filters/convert/bayer/Demosaic.h"

namespace kq {
namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using Params = BayerConversionParams;

// The start position uses up part of the source: 640 columns read from column 2 leave 638, and a
// destination 600 wide then limits the width to 600. The parity is passed on unchanged, so it must
// describe the pixel at the start position, not the source's own corner.
Mosaic Region(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    return {.data = source.PixelAt(params.startColumn, params.startRow),
            .pitch = static_cast<int>(source.linePitch),
            .size = {std::min<int>(source.width - params.startColumn, destination.width),
                     std::min<int>(source.height - params.startRow, destination.height)},
            .bitDepth = source.ChannelBitDepth(),
            .parity = params.parity};
}

template <class T>
prim::Plane<T> Pixels(const TIMAGE& image, int firstRow = 0) {
    return {reinterpret_cast<T*>(image.PixelAt(0, firstRow)), static_cast<int>(image.linePitch)};
}

template <class T>
DemosaicTarget<T> PackedColor(const TIMAGE& image) {
    // The pixel pitch counts bytes but the step counts samples, hence the division: 6-byte pixels
    // of 16-bit samples give a step of 3. Red goes to position 2 and blue to position 0.
    return {prim::Channels<T>::Packed(Pixels<T>(image), image.pixelPitch / sizeof(T), {2, 1, 0}),
            image.ChannelBitDepth()};
}

template <class T>
DemosaicTarget<T> Mono(const TIMAGE& image) {
    return {prim::Channels<T>::Planar({Pixels<T>(image)}), image.ChannelBitDepth()};
}

/// Three planes, one after the other, of half the mosaic's height.
DemosaicTarget<Byte> HalfHeightPlanes(const TIMAGE& image, const Mosaic& mosaic) {
    // The planes are placed by the mosaic's height, not by the destination's: for 480 mosaic rows
    // they begin at rows 0, 240 and 480. An odd height is rounded down.
    const int rows = mosaic.size.height / 2;
    return {
        prim::Channels<Byte>::Planar({Pixels<Byte>(image), Pixels<Byte>(image, rows), Pixels<Byte>(image, 2 * rows)})};
}

template <class T>
void Linear(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    // A null table pointer makes the kernel skip the gain step, and lets packed bytes be written
    // straight into the destination.
    DemosaicLinear(Region(params, source, destination), PackedColor<T>(destination),
                   params.HasUnitGains() ? nullptr : &params.gainTables);
}

}  // namespace

void BayerToRGB888Packed_Linear(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    Linear<Byte>(params, source, destination);
}

void BayerToRGBx888Packed_Linear(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    const Mosaic mosaic = Region(params, source, destination);
    // SSE2 counts only when row 0 begins with red or blue, as with parities 1 and 2; a mosaic that
    // begins with green needs the MMX flag to reach the fixed-point kernel. That kernel works from
    // the gains themselves and the other one from the tables, so the parameters must hold both.
    const std::uint32_t flags = Params::kFlagMMX | (mosaic.FirstColorColumn(0) == 0 ? Params::kFlagSSE2 : 0);
    if ((params.processorFlags & flags) && mosaic.size.width >= kFixedPointMinimumWidth) {
        BayerToRGBx888Packed_FixedPoint(mosaic, PackedColor<Byte>(destination), params.gains);
    } else {
        Linear<Byte>(params, source, destination);
    }
}

void BayerToRGB16Packed_Linear(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    Linear<Word>(params, source, destination);
}

void BayerToRGB8_LinearPacked(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    DemosaicLinearPacked(Region(params, source, destination), PackedColor<Byte>(destination), params.gains);
}

void BayerToRGB16_LinearPacked(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    DemosaicLinearPacked(Region(params, source, destination), PackedColor<Word>(destination), params.gains);
}

void BayerToRGBx888Planar_LinearPacked(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    const Mosaic mosaic = Region(params, source, destination);
    DemosaicLinearPacked(mosaic, HalfHeightPlanes(destination, mosaic), params.gains);
}

void BayerToRGB8_PackedInterpolation(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    DemosaicPackedInterpolation(Region(params, source, destination), PackedColor<Byte>(destination), params.gains);
}

void BayerToRGB16_PackedInterpolation(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    DemosaicPackedInterpolation(Region(params, source, destination), PackedColor<Word>(destination), params.gains);
}

void BayerToRGBx888Planar_PackedInterpolation(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    const Mosaic mosaic = Region(params, source, destination);
    DemosaicPackedInterpolation(mosaic, HalfHeightPlanes(destination, mosaic), params.gains);
}

void BayerToRGB_AdaptiveEdgeSensing(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    const Mosaic mosaic = Region(params, source, destination);
    // The output samples decide the type; a mosaic of another depth is shifted while it is read.
    if (destination.ChannelBitDepth() <= 8) {
        DemosaicEdgeSensing(mosaic, PackedColor<Byte>(destination));
    } else {
        DemosaicEdgeSensing(mosaic, PackedColor<Word>(destination));
    }
}

void BayerToYUV422Packed(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    if (params.processorFlags & (Params::kFlagSSE2 | Params::kFlagMMX)) {
        BayerToYUV422Packed_FixedPoint(Region(params, source, destination),
                                       {prim::Channels<Byte>::Packed(Pixels<Byte>(destination), 2, {0, 1})},
                                       params.gains, params.uWeight, params.vWeight);
    }
}

void BayerToMono8(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    const Mosaic mosaic = Region(params, source, destination);
    // The two branches give different greys: the fixed-point kernel weighs the colours as luma and
    // applies the gains, while the other takes their plain mean without gains.
    if ((params.processorFlags & Params::kFlagMMX) && mosaic.size.width >= kFixedPointMinimumWidth) {
        BayerToMono8_FixedPoint(mosaic, Mono<Byte>(destination), params.gains);
    } else {
        DemosaicGrey(mosaic, Mono<Byte>(destination));
    }
}

void BayerRawToPlanes_8u(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    BayerRawToPlanes(Region(params, source, destination), Mono<Byte>(destination));
}

void BayerRawToPlanes_16u(const Params& params, const TIMAGE& source, const TIMAGE& destination) {
    BayerRawToPlanes(Region(params, source, destination), Mono<Word>(destination));
}

}  // namespace kq
