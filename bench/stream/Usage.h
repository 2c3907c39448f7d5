#pragma once

#include "bench/Harness.h"

namespace kq::bench {

/// What this process has used, with every library that it has loaded: up to a moment, or between two.
struct Usage {
    Seconds wall{};
    Seconds cpu{};
    double allocations = 0;
    double largeAllocations = 0;  ///< of 64 KiB or more
    double pageFaults = 0;

    static Usage Now();
    static Usage Since(const Usage& earlier) { return Now().Plus(earlier, -1); }
    Usage Plus(const Usage& other, double times = 1) const;
    double Cores() const { return cpu / wall; }
};

double ResidentBytes();

}  // namespace kq::bench
