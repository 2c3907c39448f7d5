#pragma once

#include <cstdint>

/// The corrections of a row of 8-bit samples, in place and saturating. As plain loops they would get 32-bit lanes.
namespace kq {

/// The offsets are in two's complement.
void SubtractOffsets(uint8_t* samples, const uint16_t* offsets, int count);

/// The gains have 8 fraction bits; products are truncated.
void ApplyGains(uint8_t* samples, const uint16_t* gains, int count);

}  // namespace kq
