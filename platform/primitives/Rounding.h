#pragma once

#include <algorithm>
#include <cstdint>

namespace kq::prim {

/// Adding this and truncating rounds to nearest, halves up. With 0.5 the sum itself would round the value just below a
/// half up.
constexpr float kAlmostHalf = 0.49999997F;

/// The nearest of 0 to `max`, with halves going up, in a form that vectorises. The value must fit 32 bits.
template <class T>
T RoundToSample(float value, T max) {
    return static_cast<T>(std::min<std::int32_t>(std::max(static_cast<std::int32_t>(value + kAlmostHalf), 0), max));
}

}  // namespace kq::prim
