#pragma once

#include <cstdint>

namespace kq::bayer {

/// Three neighbouring rows of a mosaic, each readable a few samples beyond both ends.
struct ByteRows {
    const std::uint8_t* above;
    const std::uint8_t* row;
    const std::uint8_t* below;
};

/// Interpolates whole pairs of one 8-bit row, from the red or blue site at `begin` (at least 0) up to `end`, straight
/// into packed pixels of `step` bytes (3 or 4) that hold blue, green and red; a fourth byte stays as it was. The
/// colours are those of linear interpolation. Returns the column at which it stopped; what is left, less than a pair
/// where vectors allow, the caller computes.
int InterpolateBytePairs(const ByteRows& around, bool redRow, int begin, int end, std::uint8_t* pixels, int step);

}  // namespace kq::bayer
