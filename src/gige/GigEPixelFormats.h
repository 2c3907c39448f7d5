#pragma once

#include "chain/image/ImageLayout.h"

/// Between the 32-bit pixel format codes of GigE Vision, and the driver's formats with their separate mosaic parity.
namespace kq {

/// A code that has no counterpart becomes the mono format of as many bits, or else Mono8.
TBufferPixelFormat GigEPixelFormatToImageBufferPixelFormat(uint32_t code);
TBayerParity GetBayerParityFromGigEPixelFormat(uint32_t code);
/// Whether the driver can deliver images of that format.
bool IsGigEPixelFormatSupported(uint32_t code);
/// A parity that the format cannot have is ignored, and a format that has no code becomes Mono8.
uint32_t ImageBufferPixelFormatToGigEPixelFormat(TBufferPixelFormat format, int32_t parity);

namespace GigEVision {

constexpr int GetBitsPerPixel(uint32_t code) {
    return static_cast<int>(code >> 16 & 0xFF);
}

constexpr bool IsMonochromeClass(uint32_t code) {
    return (code & 0x01000000) != 0;
}

inline TBayerParity GetBayerPhaseFromPixelFormat(uint32_t code) {
    return GetBayerParityFromGigEPixelFormat(code);
}

bool IsBayerPixelFormat(uint32_t code);
bool IsYUVPixelFormat(uint32_t code);
bool IsPlanarRGBPixelFormat(uint32_t code);

}  // namespace GigEVision
}  // namespace kq
