#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "primitives/Plane.h"

namespace kq {

/// Only bit `n` set, in a sample of type T; the YUV routines take their neutral chroma from it.
template <class T>
constexpr T BitMaskOf(int n) {
    if (n < 0 || n >= std::numeric_limits<T>::digits) {
        throw std::invalid_argument("shift value too large for this data type");
    }
    return static_cast<T>(T{1} << n);
}

constexpr std::uint16_t BitMask16(int n) {
    return BitMaskOf<std::uint16_t>(n);
}

constexpr std::uint8_t BitMask8(int n) {
    return BitMaskOf<std::uint8_t>(n);
}

/// Unpacks the top left of a Mono12Packed_V2 image, whose pixels form one run without padding, into 16-bit rows.
void UnpackMono12Packed_V2Lines(const std::uint8_t* packed, int packedWidth, prim::Plane<std::uint16_t> destination,
                                prim::Size size);

/// Keeps the low 16 bits of every sample. It does not saturate: calibration records rely on that.
void ShiftMono32ToMono16(prim::Plane<std::uint32_t> source, prim::Plane<std::uint16_t> destination, prim::Size size);

}  // namespace kq
