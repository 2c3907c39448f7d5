#include <gmock/gmock.h>

#include <future>
#include <random>

#include "src/driver/TestDriver.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::SizeIs;

auto IsFrame(int number) {
    return AllOf(SizeIs(TestElement::kWidth * TestElement::kHeight), Each(number));
}

class Requests : public DriverTest {
protected:
    void HoldInDevice(size_t count) {
        Element().hold = true;
        for (size_t i = 0; i < count; ++i) {
            ASSERT_GE(Single(), 0);
        }
        ASSERT_TRUE(Eventually([&] { return Element().HeldCount() == count; }));
    }

    int HandOver(int number, void* memory, int size) const {
        Call(MethodEntry::ImageRequestConfigure, {IntCell(number)});
        OfRequest(number, "Image/MemoryMode").WriteString("User");
        OfRequest(number, "Image/Data").WritePointer(memory);
        OfRequest(number, "Image/Size").WriteInt(size);
        return Unlock(number);
    }

    std::future<int> Waiter() const {
        return std::async(std::launch::async, [this] { return WaitFor(-1); });
    }

    static bool IsDone(const std::future<int>& call) {
        return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
};

TEST_F(Requests, HeldImagesKeepTheirPixelsWhileLaterOnesArrive) {
    const int first = Grab();
    const int second = Grab();
    const int third = Grab();
    EXPECT_EQ(Single(), errNoFreeRequest);
    ASSERT_EQ(Unlock(second), 0);
    EXPECT_EQ(Unlock(second), errRequestNotLocked);
    EXPECT_EQ(Grab(), second);

    EXPECT_THAT(Pixels(first), IsFrame(1));
    EXPECT_THAT(Pixels(third), IsFrame(3));
    EXPECT_THAT(Pixels(second), IsFrame(4));
    EXPECT_EQ(OfRequest(second, "Info/FrameNr").ReadInt(), 4);
    EXPECT_EQ(OfRequest(second, "Info/SettingUsed").ReadAsString(), "Base");
    EXPECT_EQ(OfRequest(second, "Image/ChannelDesc").ReadString(), "Mono8");
    EXPECT_EQ(OfRequest(second, "State").ReadAsString(), "Ready");
}

TEST_F(Requests, WrongCallsGetTheirCodes) {
    const ComponentRef requestToUse = At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse");
    requestToUse.WriteInt(2);
    EXPECT_EQ(Grab(), 2);
    EXPECT_EQ(Single(), errRequestInUse);
    requestToUse.WriteInt(3);
    EXPECT_EQ(Single(), errInvalidRequestNumber);
    EXPECT_EQ(Single(65536), errComponentIDInvalid);
    EXPECT_EQ(Unlock(3), errInvalidRequestNumber);
    EXPECT_EQ(WaitFor(0), errWaitTimedOut);
    EXPECT_EQ(Call(MethodEntry::ImageRequestWaitFor, {IntCell(0), IntCell(1)}), errInvalidResultQueue);
    EXPECT_EQ(Call(MethodEntry::ImageRequestWaitFor), errInputParameterInvalid);
    EXPECT_EQ(Call(MethodEntry::ImageRequestReset, {IntCell(0)}), errParameterCountMismatch);
}

TEST_F(Requests, RefusedRequestGoesBackAndReadsItsSettingAgain) {
    At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse").WriteInt(0);
    Element().refusal = errOperationFailed;
    EXPECT_EQ(Single(), errOperationFailed);
    EXPECT_EQ(Element().lost, 1);
    Element().refusal = 0;
    ASSERT_EQ(Unlock(Grab()), 0);
    ASSERT_EQ(Unlock(Grab()), 0);
    EXPECT_EQ(Element().settingChanges, 2);

    At("ImagingSubsystem/Setting/Base/RequestInfo/FrameID").WriteString("On");
    ASSERT_EQ(Unlock(Grab()), 0);
    EXPECT_EQ(Element().settingChanges, 3);
    EXPECT_EQ(OfRequest(0, "Info/FrameID").GetFlags() & ComponentFlag::Invisible, 0U);
    EXPECT_NE(OfRequest(0, "Info/Gain_dB").GetFlags() & ComponentFlag::Invisible, 0U);

    At("ImagingSubsystem/ImageRequestCtrl/Base/Mode").WriteString("UpdateBufferLayout");
    EXPECT_EQ(Single(), errFeatureNotAvailable);
    EXPECT_EQ(OfRequest(0, "State").ReadAsString(), "Idle");
}

TEST_F(Requests, FailedFramesShowInResultAndStatistics) {
    HoldInDevice(3);
    Element().Deliver(TRequestResult::FrameIncomplete, 10.0);
    Element().Deliver(TRequestResult::FrameIncomplete, 20.0);
    Element().Deliver(TRequestResult::Timeout);
    EXPECT_EQ(OfRequest(WaitFor(), "Result").ReadAsString(), "Frame incomplete");
    WaitFor();
    const int timedOut = WaitFor();
    EXPECT_EQ(OfRequest(timedOut, "Result").ReadAsString(), "Timeout");
    EXPECT_EQ(OfRequest(timedOut, "Image/Data").ReadPointer(), nullptr);
    EXPECT_EQ(At("Statistics/ErrorCount").ReadInt(), 3);
    EXPECT_EQ(At("Statistics/TimedOutRequestsCount").ReadInt(), 1);
    EXPECT_EQ(At("Statistics/MissingDataAverage_pc").ReadDouble(), 15.0);

    At("Statistics").ChildAt(StatisticsEntry::ResetStatistics).Call();
    EXPECT_EQ(At("Statistics/FrameCount").ReadInt(), 0);
    EXPECT_EQ(At("Statistics/MissingDataAverage_pc").ReadDouble(), 0.0);
}

TEST_F(Requests, ADamagedRequestListStillGivesTheImageBack) {
    At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse").WriteInt(0);
    OfRequest(0, "Info/FrameNr").Remove();
    ASSERT_THROW(OfRequest(0, "Info/FrameNr"), Ekq);
    ASSERT_EQ(Grab(), 0);
    EXPECT_THAT(Pixels(0), IsFrame(1));
    EXPECT_EQ(At("Statistics/FrameCount").ReadInt(), 1);
    ASSERT_EQ(Unlock(0), 0);
    EXPECT_EQ(Grab(), 0);
}

TEST_F(Requests, ImageLandsInClientMemoryOrReportsThatItDoesNotFit) {
    alignas(16) std::array<uint8_t, 16> memory{};
    At("ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse").WriteInt(0);
    At("Info/CaptureBufferAlignment").WriteInt(4);
    EXPECT_EQ(HandOver(0, nullptr, 8), errInvalidUserBuffer);
    EXPECT_EQ(HandOver(0, memory.data() + 1, 8), errUserBufferMisaligned);
    EXPECT_EQ(HandOver(0, memory.data(), -8), errUserBufferSizeZero);

    ASSERT_EQ(HandOver(0, memory.data(), 16), 0);
    ASSERT_EQ(Grab(), 0);
    EXPECT_THAT(memory, ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(OfRequest(0, "Image/Data").ReadPointer(), memory.data());
    EXPECT_EQ(OfRequest(0, "Image/Size").ReadInt(), 8);
    Unlock(0);

    ASSERT_EQ(HandOver(0, memory.data() + 8, 7), 0);
    ASSERT_EQ(Grab(), 0);
    EXPECT_EQ(OfRequest(0, "Result").ReadEnum<TRequestResult>(), TRequestResult::NotEnoughMemory);
    EXPECT_EQ(OfRequest(0, "Image/Data").ReadPointer(), memory.data() + 8);
    EXPECT_EQ(memory[8], 0);
}

TEST_F(Requests, ArrayShrinksOnlyWhileAllAreFree) {
    const ComponentRef count = At("System/RequestCount");
    count.WriteInt(5);
    const int held = Grab();
    count.WriteInt(1);
    EXPECT_EQ(count.ReadInt(), 5);
    Unlock(held);
    count.WriteInt(1);
    EXPECT_EQ(At("ImagingSubsystem/Requests").GetEntryCount(), 1);
    EXPECT_EQ(Grab(), 0);
    EXPECT_EQ(Single(), errNoFreeRequest);
}

TEST_F(Requests, SteadyStreamTakesNoNewMemory) {
    for (int frame = 0; frame < 50; ++frame) {
        Unlock(Grab());
    }
    EXPECT_EQ(m_driver->MemoryManager().Recycler().SystemAllocationCount(), 1U);
}

TEST_F(Requests, MemoryInitShowsInBytesThatNobodyWrote) {
    At("System/MemoryInit/MemoryInitEnable").WriteString("On");
    At("System/MemoryInit/MemoryInitMode").WriteString("Ramp");
    At("System/MemoryInit/MemoryInitValue").WriteInt(6);
    const auto* data = static_cast<const uint8_t*>(OfRequest(Grab(), "Image/Data").ReadPointer());
    EXPECT_THAT(std::vector(data, data + 12), ElementsAre(1, 1, 1, 1, 4, 5, 1, 1, 1, 1, 3, 4));
    EXPECT_EQ(At("System/MemoryInit").ChildAt(MemoryInitEntry::PatternLoad).Call().i32, errFileReadFailed);
}

TEST_F(Requests, ResetWaitsForTheDeviceAndThenReleasesEverybody) {
    Element().stubborn = true;
    HoldInDevice(2);
    auto firstReset = std::async(std::launch::async, [this] { return Reset(); });
    auto secondReset = std::async(std::launch::async, [this] { return Reset(); });
    ASSERT_TRUE(Eventually([&] { return Element().flushes == 2; }));
    Element().hold = false;
    auto atBarrier = std::async(std::launch::async, [this] { return Single(); });

    Element().Deliver();
    ASSERT_TRUE(Eventually([&] { return OfRequest(0, "State").ReadAsString() == "Idle"; }));
    EXPECT_FALSE(IsDone(firstReset) || IsDone(secondReset) || IsDone(atBarrier));
    Element().Deliver();
    EXPECT_EQ(firstReset.get(), 0);
    EXPECT_EQ(secondReset.get(), 0);
    EXPECT_THAT(Pixels(WaitFor()), IsFrame(3));
}

TEST_F(Requests, ResetAbortsEveryWaiterAndNoLaterWait) {
    auto first = Waiter();
    auto second = Waiter();
    ASSERT_TRUE(Eventually([&] { return Reset() == 0 && IsDone(first) && IsDone(second); }));
    EXPECT_EQ(first.get(), errWaitAborted);
    EXPECT_EQ(second.get(), errWaitAborted);
    EXPECT_EQ(WaitFor(1), errWaitTimedOut);
}

TEST_F(Requests, ClosingReleasesWaitersAndAResetThatCannotEnd) {
    Element().stubborn = true;
    HoldInDevice(1);
    auto waiter = Waiter();
    auto reset = std::async(std::launch::async, [this] { return Reset(); });
    ASSERT_TRUE(Eventually([&] { return Element().flushes == 1; }));
    Close();
    EXPECT_EQ(reset.get(), 0);
    EXPECT_LT(waiter.get(), 0);
    EXPECT_FALSE(ComponentRef::TopLevel().ChildNamed("../S1"));
}

TEST_F(Requests, RandomClientsNeitherLoseNorShareARequest) {
    Element().hold = true;
    std::array<std::atomic<int>, 3> holders{};
    const auto client = [&](unsigned seed, int rounds) {
        std::minstd_rand random(seed);
        for (int round = 0; round < rounds; ++round) {
            if (const auto action = random() % 16; action == 0) {
                Reset();
            } else if (action < 8) {
                Single();
            } else if (const int number = WaitFor(action % 2); number >= 0) {
                EXPECT_EQ(++holders[number], 1);
                --holders[number];
                Unlock(number);
            }
        }
    };
    const auto runClients = [&](int rounds) {
        std::vector<std::jthread> clients;
        for (unsigned seed = 1; seed <= 4; ++seed) {
            clients.emplace_back(client, seed, rounds);
        }
        return clients;
    };
    {
        const std::jthread camera([this](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                Element().Deliver() ? void() : std::this_thread::yield();
            }
        });
        runClients(1500);
    }
    Reset();
    EXPECT_GT(At("Statistics/FrameCount").ReadInt(), 0);
    for (int number = 0; number < 3; ++number) {
        EXPECT_GE(Single(), 0);
    }
    EXPECT_EQ(Single(), errNoFreeRequest);

    const auto stillBusy = runClients(300);
    Close();
}

TEST_F(Requests, FailedSecondOpenLeavesTheFirstAlone) {
    EXPECT_THROW(TestDriver(m_device, nullptr, nullptr), Ekq);
    EXPECT_EQ(m_device.Entry(DeviceEntry::InterfaceLayout).GetFlags() & ComponentFlag::Writable, 0U);
    EXPECT_THAT(Pixels(Grab()), IsFrame(1));
    Close();
    EXPECT_NE(m_device.Entry(DeviceEntry::InterfaceLayout).GetFlags() & ComponentFlag::Writable, 0U);
}

TEST(FrameRate, CountedFramesGiveARateAtOnce) {
    CFrameRateCalculator rate;
    rate.Update(1'000'000, 1);
    EXPECT_EQ(rate.FramesPerSecond(), 0.0);
    rate.Update(1'040'000, 2);
    EXPECT_DOUBLE_EQ(rate.FramesPerSecond(), 25.0);
    rate.Update(5, 3);  // the clock went backwards
    EXPECT_DOUBLE_EQ(rate.FramesPerSecond(), 25.0);
}

TEST(FrameRate, UncountedFramesNeedConfirmationAndALongGapStartsAgain) {
    CFrameRateCalculator rate;
    int64_t now = 1'000'000;
    for (int frame = 0; frame < 7; ++frame) {
        EXPECT_EQ(rate.FramesPerSecond(), 0.0);
        rate.Update(now += 100'000, -1);
    }
    EXPECT_DOUBLE_EQ(rate.FramesPerSecond(), 10.0);
    rate.Update(now += 3'000'000, -1);
    EXPECT_DOUBLE_EQ(rate.FramesPerSecond(), 1 / 0.245);
    rate.Update(now + 6'000'000, -1);
    EXPECT_EQ(rate.FramesPerSecond(), 0.0);
}

}  // namespace
}  // namespace kq::test
