#pragma once

#include <cstdint>

#include "primitives/Plane.h"

namespace kq {

/// Unpacks the top left of a Mono12Packed_V2 image, whose pixels form one run without padding, into 16-bit rows.
void UnpackMono12Packed_V2Lines(const std::uint8_t* packed, int packedWidth, prim::Plane<std::uint16_t> destination,
                                prim::Size size);

/// Rewrites 12-bit pixels as cameras pack them (GigE Vision's Mono12Packed and its packed mosaics, with the first
/// pixel's low nibble in the low half of the middle byte) as Mono12Packed_V2, in place. A line pitch of 0 says that the
/// pixels form one run already; otherwise each line begins on a byte, `linePitch` bytes after the one before, and the
/// lines are joined into one run.
void CameraMono12PackedToMono12Packed_V2(std::uint8_t* data, prim::Size size, std::size_t linePitch);

/// Keeps the low 16 bits of every sample. It does not saturate: calibration records rely on that.
void ShiftMono32ToMono16(prim::Plane<std::uint32_t> source, prim::Plane<std::uint16_t> destination, prim::Size size);

}  // namespace kq
