#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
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

// The last holder of a lock that lives in an object may destroy both as soon as it lets go; the thread that let it go
// to that one must not touch it any more.
TEST(FairMutex, ThreadThatWasServedMayDestroyItAtOnce) {
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        auto lock = std::make_unique<FairRecursiveMutex>();
        lock->lock();
        std::jthread last([&] {
            lock->lock();
            lock->unlock();
            lock.reset();
        });
        ASSERT_TRUE(Eventually([&] { return lock->WaitingCount() == 1; }));
        lock->unlock();
    }
}

// A thread that lets the lock go and takes it again at once would otherwise keep it from a waiter for as long as it
// runs: the waiter wakes only after the lock has been taken again.
TEST(FairMutex, WaiterIsServedWithinAFewTurnsOfAHolderThatKeepsTakingIt) {
    constexpr long kGiveUp = 1'000 * FairRecursiveMutex::kMostPassesOver;
    FairRecursiveMutex lock;
    long turns = 0;  // guarded by lock, as is the one below
    bool served = false;
    std::atomic<bool> started = false;
    std::atomic<bool> queued = false;
    std::jthread holder([&] {
        for (bool stop = false; !stop;) {
            const std::lock_guard held(lock);
            if (turns++ == 0) {
                started = true;
                queued = Eventually([&] { return lock.WaitingCount() == 1; });
            }
            stop = served || turns >= kGiveUp;
        }
    });
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    long turnsBefore = 0;
    {
        const std::lock_guard turn(lock);
        served = true;
        turnsBefore = turns;
    }
    holder.join();
    ASSERT_TRUE(queued);
    EXPECT_LE(turnsBefore, FairRecursiveMutex::kMostPassesOver);  // those it was passed over, and the one it queued in
}

/// Work that a thread does inside or outside the lock: it keeps the loop from being folded away.
std::uint64_t Work(std::uint64_t value, int steps) {
    for (int step = 0; step < steps; ++step) {
        value = value * 31 + static_cast<std::uint64_t>(step);
    }
    return value;
}

// A hand-over that woke every waiter cost each acquisition about as many context switches as there were waiters, and
// one that handed the lock to a sleeping waiter each time cost one: the lock lay idle for each wake-up. Each thread
// works outside the lock for longer than inside it, so that the lock mostly passes to another thread rather than back
// to the one that let it go.
TEST(FairMutex, HandOverWakesOnlyTheNextInTurn) {
    constexpr int kAcquisitions = 8000;
    constexpr int kStepsInside = 1'000;
    constexpr int kStepsOutside = 3 * kStepsInside;
    constexpr double kMostSwitchesPerAcquisition = 0.6;  // a wake-up for some hand-overs, and preemption
    for (const int threads : {2, 8, 32}) {
        FairRecursiveMutex lock;
        std::atomic<long> switches = 0;
        std::uint64_t shared = 0;  // guarded by lock
        long counter = 0;          // guarded by lock
        RunThreads(threads, [&](int index) {
            const long before = ContextSwitches();
            std::uint64_t own = index;
            for (int round = 0; round < kAcquisitions / threads; ++round) {
                own = Work(own, kStepsOutside);
                const std::lock_guard held(lock);
                shared = Work(shared + own, kStepsInside);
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
