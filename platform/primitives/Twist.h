#pragma once

#include "primitives/Channels.h"

namespace kq::prim {

/// Row i gives channel i: three factors and an offset, none of them larger than 10000 in size.
using TwistMatrix = std::array<std::array<float, 4>, 3>;

/// Transforms three channels in place, in single precision and adding from left to right; results lie in 0 to `max`.
/// T is std::uint8_t or std::uint16_t.
template <class T>
Status ColorTwist(const Channels<T>& image, Size size, const TwistMatrix& matrix, T max);

}  // namespace kq::prim
