/*
 * Gives an empty call for every counterpart and ignores the thread count.
 */
#include "bench/pixels/Yardstick.h"

namespace kq::bench {

std::function<void()> CounterpartCall(Counterpart, const CImageLayout2D&, prim::Size) {
    return {};
}

void SetCounterpartThreads(int) {}

}  // namespace kq::bench
