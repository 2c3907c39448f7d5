// Many threads on one open camera.

#include <atomic>
#include <latch>
#include <thread>

#include "system/SystemTest.h"

namespace kq::test {
namespace {

using Contention = SystemTest;

// Each read passes the feature adapter's lock. Its hand-over woke every waiter, which cost each read about as many
// context switches as there were threads waiting, and most of its CPU.
TEST_F(Contention, FeatureReadsFromManyThreadsCostAboutOneContextSwitchEach) {
    constexpr int kReads = 9'600;
    constexpr double kMostSwitchesPerRead = 4;  // a sleep and a wake-up, and room for a busy machine
    const Client client = Open(AddCamera({.width = 64, .height = 8}));
    const std::vector<acquire::Property> features = {client["ExposureTime"], client["Gain"], client["Width"]};
    for (const int threads : {2, 8, 32}) {
        std::atomic<long> switches = 0;
        std::atomic<int> failures = 0;
        {
            std::latch started(threads);
            std::vector<std::jthread> readers;
            for (int i = 0; i < threads; ++i) {
                readers.emplace_back([&] {
                    started.arrive_and_wait();
                    const long before = ContextSwitches();
                    for (int read = 0; read < kReads / threads; ++read) {
                        failures += features[read % features.size()].readText().empty() ? 1 : 0;
                    }
                    switches += ContextSwitches() - before;
                });
            }
        }
        EXPECT_EQ(failures, 0);
        EXPECT_LE(static_cast<double>(switches) / kReads, kMostSwitchesPerRead) << threads << " threads";
    }
}

}  // namespace
}  // namespace kq::test
