#pragma once

#include "filters/convert/bayer/BayerConversionParams.h"
#include "filters/convert/bayer/TImage.h"

/// The entry points through which the Bayer worker reaches the demosaic kernels. Each converts what source and
/// destination have in common, which must be at least 2 x 2 pixels, and reports nothing. Packed colour is written as
/// blue, green, red; a fourth byte stays. A mosaic of another depth than the destination is shifted to that depth.
namespace kq {

using BayerEntryPoint = void(const BayerConversionParams& params, const TIMAGE& source, const TIMAGE& destination);

// Unless all gains are 1, these use the tables, which must have been built for the destination's depth.
BayerEntryPoint BayerToRGB888Packed_Linear;
BayerEntryPoint BayerToRGBx888Packed_Linear;
BayerEntryPoint BayerToRGB16Packed_Linear;

// These write half as many rows as they read, and ignore the offsets.
BayerEntryPoint BayerToRGB8_LinearPacked;
BayerEntryPoint BayerToRGB16_LinearPacked;
BayerEntryPoint BayerToRGBx888Planar_LinearPacked;
BayerEntryPoint BayerToRGB8_PackedInterpolation;
BayerEntryPoint BayerToRGB16_PackedInterpolation;
BayerEntryPoint BayerToRGBx888Planar_PackedInterpolation;

/// Applies no gains: the caller multiplies the mosaic beforehand.
BayerEntryPoint BayerToRGB_AdaptiveEdgeSensing;

/// Writes nothing unless a processor flag is set.
BayerEntryPoint BayerToYUV422Packed;

BayerEntryPoint BayerToMono8;
BayerEntryPoint BayerRawToPlanes_8u;
BayerEntryPoint BayerRawToPlanes_16u;

}  // namespace kq
