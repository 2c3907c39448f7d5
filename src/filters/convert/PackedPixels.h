#pragma once

#include <cstdint>

#include "primitives/Plane.h"

namespace kq {

/// Unpacks the top left of a Mono12Packed_V2 image, whose pixels form one run without padding, into 16-bit rows.
void UnpackMono12Packed_V2Lines(const std::uint8_t* packed, int packedWidth, prim::Plane<std::uint16_t> destination,
                                prim::Size size);

/// Keeps the low 16 bits of every sample. It does not saturate: calibration records rely on that.
void ShiftMono32ToMono16(prim::Plane<std::uint32_t> source, prim::Plane<std::uint16_t> destination, prim::Size size);

}  // namespace kq
