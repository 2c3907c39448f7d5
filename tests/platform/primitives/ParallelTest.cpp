/*
 * Checks how rows of work are cut into bands and spread over threads. The tests first choose the
 * threading settings, which hold for the whole process, and then have ParallelRows call a function
 * with bands, which may run on the caller or on helper threads. They look at which rows were
 * visited, on which thread, how many threads a cost earns, and what becomes of an exception.
 */
#include "primitives/Parallel.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/Sandbox.h"

namespace kq::prim {
namespace {

TEST(ParallelRows, VisitsEveryRowOnceInAlignedBands) {
    // With no minimum cost even a handful of rows may be spread, which the default settings would
    // leave on the caller.
    SetThreading({.threads = 4, .minimumCost = 0});
    for (const int rows : {0, 1, 2, 7, 33, 1001}) {
        for (const int multiple : {1, 2}) {
            std::vector<int> visits(rows);
            // Bands may run at the same time, yet the counters need no lock as long as no two
            // bands share a row. With 0 rows the function must not be called at all, since an
            // empty band fails the first expectation.
            const auto visit = [&](RowBand band) {
                EXPECT_GT(band.Count(), 0);
                EXPECT_EQ(band.begin % multiple, 0);
                for (int y = band.begin; y < band.end; ++y) {
                    ++visits.at(y);
                }
            };
            ParallelRows(rows, 1, visit, multiple);
            EXPECT_THAT(visits, testing::Each(1)) << rows << " rows";
        }
    }
}

TEST(ParallelRows, SmallWorkIsOneBandOnTheCallingThread) {
    SetThreading({.threads = 4});
    std::atomic<int> bands = 0;
    // 480 rows at a cost of 640 make 307,200, far below the 10 MiB at which the default settings
    // begin to spread work.
    ParallelRows(480, 640, [&, caller = std::this_thread::get_id()](RowBand) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++bands;
    });
    EXPECT_EQ(bands, 1);
}

TEST(ParallelRows, SpreadsOnlyWorkThatOutgrowsTheCache) {
    SetThreading({.threads = 8});
    EnableDynamicThreadCount();
    constexpr std::size_t kMegabyte = 1 << 20;
    const struct {
        std::size_t cost;
        int threads;
    } cases[] = {
        {640 * 480, 1}, {10 * kMegabyte - 1, 1}, {10 * kMegabyte, 8},  // no more than were asked for
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ThreadsFor(each.cost), each.threads) << each.cost << " bytes";
    }
    SetThreading({.threads = 32, .minimumCost = 4 * kMegabyte, .costPerThread = kMegabyte});
    // The minimum cost is met exactly, and 4 MiB at 1 MiB per thread gives 4. One byte over 6 MiB
    // still gives 6, as a started share earns no further thread.
    EXPECT_EQ(ThreadsFor(4 * kMegabyte), 4);
    EXPECT_EQ(ThreadsFor(6 * kMegabyte + 1), 6);
    // Puts the defaults back, because the settings outlive the test.
    SetThreading({});
}

TEST(ParallelRows, AnotherThreadHelpsAndIsWaitedFor) {
    SetThreading({.threads = 2, .minimumCost = 0});
    std::atomic<bool> helped = false;
    std::atomic<int> rowsDone = 0;
    ParallelRows(2, 1, [&, caller = std::this_thread::get_id()](RowBand band) {
        if (std::this_thread::get_id() == caller) {
            // The caller stays in its band until a helper has begun the other one. Were both rows
            // given to the caller, this wait would run out.
            EXPECT_TRUE(test::Eventually([&] { return helped.load(); }));
        } else {
            helped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // outlasts the caller's band
        }
        rowsDone += band.Count();
    });
    // The helper sleeps before it adds its row, so a call that returned without waiting for it
    // would find 1 here.
    EXPECT_EQ(rowsDone, 2);
}

TEST(ParallelRows, SeveralCallersShareTheHelpers) {
    SetThreading({.threads = 4, .minimumCost = 0});
    const auto call = [] {
        constexpr int kRounds = 2000;
        // The counters belong to one caller, so a band that reached the wrong caller's function
        // would show up as a wrong count.
        std::vector<int> visits(64);
        for (int round = 0; round < kRounds; ++round) {
            ParallelRows(
                64, 1, [&](RowBand band) { std::for_each_n(&visits[band.begin], band.Count(), [](int& n) { ++n; }); });
        }
        EXPECT_THAT(visits, testing::Each(kRounds));
    };
    // The threads are joined when the array goes out of scope, so the expectations inside them
    // have run before the test ends.
    const std::jthread callers[] = {std::jthread(call), std::jthread(call), std::jthread(call)};
}

TEST(ParallelRows, CarriesAnErrorToTheCaller) {
    SetThreading({.threads = 4, .minimumCost = 0});
    const auto failInLowerHalf = [](RowBand band) {
        // True at least for the band that ends at row 100, whichever thread runs it. An exception
        // that left a helper's thread function would end the program, so it has to be caught there
        // and thrown again in the caller.
        if (band.end > 50) {
            throw std::range_error("row");
        }
    };
    EXPECT_THROW(ParallelRows(100, 1, failInLowerHalf), std::range_error);
}

}  // namespace
}  // namespace kq::prim
