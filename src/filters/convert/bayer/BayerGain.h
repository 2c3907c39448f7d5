#pragma once

#include <array>

namespace kq {

class CImageLayout2D;

/// Multiplies an 8- to 16-bit mosaic in place, in steps of 1/16 and limited to its depth. The gains are those of red,
/// of the green beside red, of blue and of the green beside blue. Results are rounded, but in the last (width mod 4)
/// columns truncated.
void ApplyGainBayer(CImageLayout2D& layout, int parity, const std::array<double, 4>& gains);

}  // namespace kq
