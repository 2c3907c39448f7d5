#pragma once

#include "primitives/Plane.h"

/// Primitives that treat all samples alike. For packed pixels, pass the number of samples in a row as the width.
/// T is std::uint8_t or std::uint16_t.
namespace kq::prim {

/// The arithmetic mean of the region.
template <class T>
Status Mean(Plane<T> source, Size size, double& mean);

/// Copies the first of every `step` samples, 1 to 4, of each row. The size is that of the destination.
template <class T>
Status CopyEveryNth(Plane<T> source, int step, Plane<T> destination, Size size);

/// Turns bytes into words, shifted left by 0 to 8 bits.
Status Widen(Plane<std::uint8_t> source, Plane<std::uint16_t> destination, Size size, int shift = 0);

/// Turns words into bytes; values above 255 become 255.
Status Narrow(Plane<std::uint16_t> source, Plane<std::uint8_t> destination, Size size);

/// Shifts left by 0 to 15 bits, or right for a negative count; bits that leave the word are lost. May run in place.
Status Shift(Plane<std::uint16_t> source, Plane<std::uint16_t> destination, Size size, int shift);

}  // namespace kq::prim
