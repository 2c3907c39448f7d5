/*
 * Compares os::FairRecursiveMutex with std::recursive_mutex, first taken by a single thread and
 * then wanted by up to 32. Contend lets its workers fight over one lock for a set time and returns
 * totals, which ContendForLock adds up over several turns before it divides. TakeLockAlone instead
 * hands two plain loops to Race.
 */
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/Harness.h"
#include "bench/features/Cases.h"
#include "foundation/Strings.h"
#include "os/FairMutex.h"

namespace kq::bench {
namespace {

constexpr int kThreadCounts[] = {1, 2, 8, 32};
constexpr int kTurns = 3;
constexpr int kUncontended = 10'000;
/// About what a cached feature read does under the adapter's lock.
constexpr int kSectionSteps = 50;

// Holds totals rather than rates, so that turns can simply be added. The rates divide by wall time
// or acquisitions, which must therefore not be 0.
struct Contention {
    double acquisitions = 0;
    Seconds wall{};
    Seconds cpu{};
    double switches = 0;

    Contention& operator+=(const Contention& other) {
        acquisitions += other.acquisitions;
        wall += other.wall;
        cpu += other.cpu;
        switches += other.switches;
        return *this;
    }
    double PerSecond() const { return acquisitions / wall.count(); }
    // For example, 0.6 s of CPU time over 300,000 acquisitions make 2 µs each.
    double CpuMicroseconds() const { return cpu.count() * 1e6 / acquisitions; }
    double SwitchesEach() const { return switches / acquisitions; }
};

// Voluntary and forced switches of the whole process since its start, so callers have to subtract
// two readings.
double ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

/// `threads` threads take the lock for a short section, over and over, for `duration`.
template <typename Lock>
Contention Contend(int threads, Seconds duration) {
    Lock lock;
    std::uint64_t shared = 0;  // guarded by lock
    std::atomic<double> acquisitions = 0;
    std::atomic<bool> stop = false;
    // One more than the workers, for this thread: nobody goes on until all threads exist, which
    // keeps their creation out of the figures.
    std::latch started(threads + 1);
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            // Counted locally and added once at the end, so that the counting itself causes no
            // contention between the threads.
            double own = 0;
            started.arrive_and_wait();
            // Relaxed order is enough, as the flag only ends the loop and hands over no other
            // data.
            for (; !stop.load(std::memory_order_relaxed); ++own) {
                const std::lock_guard held(lock);
                for (int step = 0; step < kSectionSteps; ++step) {
                    shared = shared * 31 + static_cast<std::uint64_t>(step);
                }
            }
            acquisitions += own;
        });
    }
    started.arrive_and_wait();
    const auto start = Clock::now();
    const Seconds cpu = CpuTime();
    const double switches = ContextSwitches();
    std::this_thread::sleep_for(duration);
    stop = true;
    // Joins the workers, and only then is `acquisitions` complete. The flag must be set before,
    // because the workers do not look at the stop token of std::jthread and the join would never
    // end.
    workers.clear();
    return {acquisitions, Clock::now() - start, CpuTime() - cpu, ContextSwitches() - switches};
}

/// Nanoseconds of one lock and unlock that nobody else wants.
template <typename Lock>
std::function<void()> TakeAlone(Lock& lock) {
    // The function keeps a reference, so the lock must outlive it.
    return [&lock] {
        for (int i = 0; i < kUncontended; ++i) {
            const std::lock_guard held(lock);
            std::atomic_signal_fence(std::memory_order_seq_cst);  // keeps the loop a loop
        }
    };
}

}  // namespace

void TakeLockAlone() {
    os::FairRecursiveMutex fair;
    std::recursive_mutex plain;
    const auto times = Race({{TakeAlone(fair)}, {TakeAlone(plain)}}, Lasting(0.5));
    // Here a ratio above 1 means that the fair lock is slower, as these are times: 0.0002 s for
    // the 10,000 rounds is 20 ns each.
    Report("Uncontended lock and unlock: fair lock / std::recursive_mutex", times[0] / times[1], {},
           FormatString("%.1f ns against %.1f ns", times[0] * 1e9 / kUncontended, times[1] * 1e9 / kUncontended));
}

void ContendForLock() {
    for (const int threads : kThreadCounts) {
        Contention fair;
        Contention plain;
        for (int turn = 0; turn < kTurns; ++turn) {  // in turns, so that a busy machine slows both alike
            // The template argument picks the lock, and each call builds a new one. Three turns of
            // 0.3 s give each lock 0.9 s per thread count.
            fair += Contend<os::FairRecursiveMutex>(threads, Lasting(0.3));
            plain += Contend<std::recursive_mutex>(threads, Lasting(0.3));
        }
        // These are rates, so unlike in TakeLockAlone a ratio above 1 speaks for the fair lock.
        Report(FormatString("Short section, %d threads: acquisitions per second, fair lock / std::recursive_mutex",
                            threads),
               fair.PerSecond() / plain.PerSecond(), {},
               FormatString("%.0fk against %.0fk; CPU %.2f against %.2f µs; %.2f against %.2f context switches each",
                            fair.PerSecond() / 1e3, plain.PerSecond() / 1e3, fair.CpuMicroseconds(),
                            plain.CpuMicroseconds(), fair.SwitchesEach(), plain.SwitchesEach()));
    }
}

}  // namespace kq::bench
