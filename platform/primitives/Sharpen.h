#pragma once

#include "primitives/Parallel.h"
#include "primitives/Plane.h"

namespace kq::prim {

/// Writes the rows `band` of the sharpened image: twice each sample, less an eighth of each of its eight neighbours.
/// The outermost rows and columns are copied. `step`, the bytes in a pixel, is 1 or 4; the fourth byte of an inner
/// pixel is left alone. Cannot run in place.
Status Sharpen(Plane<std::uint8_t> source, Plane<std::uint8_t> destination, Size size, int step, RowBand band);

}  // namespace kq::prim
