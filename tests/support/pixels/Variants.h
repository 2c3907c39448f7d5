#pragma once

#include <functional>

#include "primitives/Plane.h"

namespace kq::test {

/// Runs `check` for each instruction set of this processor on one thread, and once with even the smallest image spread
/// over several threads. Failures name the variant; the first variant that fails is the last to run.
void ForEachVariant(const std::function<void()>& check);

/// Tiny, odd and even sizes; rows that fill the widest vectors and leave a rest; more rows than threads.
constexpr prim::Size kAwkwardSizes[] = {{1, 1}, {2, 2}, {1, 5}, {3, 3}, {5, 2}, {6, 4}, {7, 5}, {200, 6}, {131, 37}};

}  // namespace kq::test
