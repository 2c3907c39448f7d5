#pragma once

#include "primitives/Channels.h"

/// Conversions between the channels red, green, blue and Y, U, V:
///
///     Y = 0.299 R + 0.587 G + 0.114 B     R = Y + 1.140 (V - 128)
///     U = 128 + 0.492 (B - Y)             G = Y - 0.394 (U - 128) - 0.581 (V - 128)
///     V = 128 + 0.877 (R - Y)             B = Y + 2.032 (U - 128)
///
/// Each result is the exact value, rounded once; so grey stays exactly grey.
namespace kq::prim {

template <class T>
Status RGBToGray(const Channels<T>& rgb, Plane<T> gray, Size size);

/// Four-byte pixels B, G, R, x: reorders them to R, G, B, x and gives their grey, in one pass.
Status BGRxToRGBxAndGray(Plane<std::uint8_t> pixels, Plane<std::uint8_t> gray, Size size);

Status RGBToYUV(const Channels<std::uint8_t>& rgb, const Channels<std::uint8_t>& yuv, Size size);

/// A pair takes the mean chroma of its pixels, an odd last pixel its own U.
Status RGBToYUV422(const Channels<std::uint8_t>& rgb, const Channels<std::uint8_t>& yuv, Size size);

/// An odd last pixel takes the V of the pair before it, or a neutral one if there is none.
Status YUV422ToRGB(const Channels<std::uint8_t>& yuv, const Channels<std::uint8_t>& rgb, Size size);

}  // namespace kq::prim
