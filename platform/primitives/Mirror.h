#pragma once

#include "primitives/Parallel.h"
#include "primitives/Plane.h"

namespace kq::prim {

struct Flip {
    bool rows = false;     ///< top and bottom change places
    bool columns = false;  ///< left and right do
};

/// Some of the samples of each pixel.
struct SampleChoice {
    int step = 1;            ///< samples in a pixel, up to 4
    unsigned positions = 1;  ///< a bit for each of them that is meant
};

/// How many rows Mirror() has to be called for: of two rows that change places, only the upper one counts.
int RowsToMirror(int height, Flip flip);

/// Flips the chosen samples in place, for the rows `band` and those that they change places with.
/// T is std::uint8_t or std::uint16_t.
template <class T>
Status Mirror(Plane<T> image, Size size, SampleChoice samples, Flip flip, RowBand band);

}  // namespace kq::prim
