#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "os/FairMutex.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using os::FairRecursiveMutex;

/// Starts `count` threads that run `body` with their index all at once, and joins them.
template <typename Body>
void RunThreads(int count, const Body& body) {
    std::latch started(count);
    std::vector<std::jthread> threads;
    for (int index = 0; index < count; ++index) {
        threads.emplace_back([&, index] {
            started.arrive_and_wait();
            body(index);
        });
    }
}

TEST(FairMutex, ServesWaitersInTheOrderInWhichTheyCame) {
    constexpr int kWaiters = 6;  // more than spin at the head of the queue
    FairRecursiveMutex lock;
    std::vector<int> served;
    std::vector<std::jthread> waiters;
    {
        const std::lock_guard held(lock);
        const std::lock_guard again(lock);
        for (int index = 0; index < kWaiters; ++index) {
            waiters.emplace_back([&, index] {
                const std::lock_guard turn(lock);
                const std::lock_guard within(lock);
                served.push_back(index);
            });
            ASSERT_TRUE(Eventually([&] { return lock.WaitingCount() == index + 1; }));
        }
    }
    waiters.clear();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(lock.WaitingCount(), 0);
}

TEST(FairMutex, ExcludesAndReentersUnderStress) {
    constexpr int kThreads = 12;
    constexpr int kRounds = 3000;
    FairRecursiveMutex lock;
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    long counter = 0;  // guarded by the lock alone
    RunThreads(kThreads, [&](int index) {
        for (int round = 0; round < kRounds; ++round) {
            const int depth = 1 + (round + index) % 3;
            for (int level = 0; level < depth; ++level) {
                lock.lock();
            }
            overlaps += inside++ != 0 ? 1 : 0;
            ++counter;
            --inside;
            for (int level = 0; level < depth; ++level) {
                lock.unlock();
            }
        }
    });
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// A hand-over that woke every waiter cost each acquisition about as many context switches as there were waiters.
TEST(FairMutex, HandOverWakesOnlyTheNextInTurn) {
    constexpr int kAcquisitions = 8000;
    constexpr double kMostSwitchesPerAcquisition = 2.5;  // one sleep and one wake-up, and preemption on a busy machine
    for (const int threads : {2, 8, 32}) {
        FairRecursiveMutex lock;
        std::atomic<long> switches = 0;
        long counter = 0;
        RunThreads(threads, [&](int) {
            const long before = ContextSwitches();
            for (int round = 0; round < kAcquisitions / threads; ++round) {
                const std::lock_guard held(lock);
                ++counter;
            }
            switches += ContextSwitches() - before;
        });
        const double perAcquisition = static_cast<double>(switches) / counter;
        EXPECT_LE(perAcquisition, kMostSwitchesPerAcquisition) << threads << " threads";
        EXPECT_EQ(counter, kAcquisitions / threads * threads);
    }
}

}  // namespace
}  // namespace kq::test
