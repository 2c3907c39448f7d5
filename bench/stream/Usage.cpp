/*
 * Takes snapshots of time, page faults and heap allocations for the whole process. The allocation
 * counts come from replacements of malloc and posix_memalign, which count and then pass the call
 * on to the C library. The counters are never reset; a stretch is measured as the difference of
 * two snapshots.
 */
#include "bench/stream/Usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

namespace {

constexpr std::size_t kLargeBlock = 64 << 10;

std::atomic<long> g_allocations = 0;
std::atomic<long> g_largeAllocations = 0;

void Count(std::size_t size) {
    // The two counters do not overlap: 65535 bytes count in the first, 65536 in the second.
    // Usage::Now() adds them for the total.
    ++(size < kLargeBlock ? g_allocations : g_largeAllocations);
}

}  // namespace

// These take the place of the C library's, for the driver and the producer too.
#pragma GCC visibility push(default)
extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    Count(size);
    // Calling malloc here would recurse without end.
    return __libc_malloc(size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
    Count(size);
    *memory = __libc_memalign(alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}
}
#pragma GCC visibility pop

namespace kq::bench {

Usage Usage::Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {Clock::now().time_since_epoch(), CpuTime(), static_cast<double>(g_allocations + g_largeAllocations),
            static_cast<double>(g_largeAllocations), static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
}

// With `times` at -1 this subtracts, which is how Since() uses it.
Usage Usage::Plus(const Usage& other, double times) const {
    return {wall + times * other.wall, cpu + times * other.cpu, allocations + times * other.allocations,
            largeAllocations + times * other.largeAllocations, pageFaults + times * other.pageFaults};
}

double ResidentBytes() {
    double total = 0;
    double resident = 0;
    // The first two fields are the total and the resident size, both in pages.
    std::ifstream("/proc/self/statm") >> total >> resident;
    return resident * getpagesize();
}

}  // namespace kq::bench
