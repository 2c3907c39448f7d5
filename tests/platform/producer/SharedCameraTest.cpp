// One camera, many threads of one consumer: the waits that one call has behind the others, and a close among them.

#include <array>
#include <atomic>
#include <future>
#include <mutex>

#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;
using testing::Each;
using testing::Lt;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kScratch = 0x40000000;
constexpr char kScratchFeature[] = R"(<Register Name="Scratch" sim:reg="RW" sim:at="0x40000000" sim:size="4"/>)";
/// How long a command waits for one attempt's answer unless the consumer says otherwise.
constexpr auto kAttemptTimeout = 200ms;

/// The times at which the camera heard the producer's heartbeat, which is the one that reads the privilege.
class HeardBeats : public std::enable_shared_from_this<HeardBeats> {
public:
    sim::Faults Listen() {
        return {.overhearCommand = [self = shared_from_this()](const gev::Command& command, os::Endpoint) {
            if (command.opcode == gev::Opcode::ReadRegister &&
                os::ByteReader(command.payload, gev::kWireOrder).U32() == gev::Bootstrap::Privilege) {
                const std::lock_guard lock(self->m_lock);
                self->m_times.push_back(Clock::now());
            }
        }};
    }

    std::size_t Count() const {
        const std::lock_guard lock(m_lock);
        return m_times.size();
    }

    Clock::duration LongestGap() const {
        const std::lock_guard lock(m_lock);
        Clock::duration longest{};
        for (std::size_t i = 1; i < m_times.size(); ++i) {
            longest = std::max(longest, m_times[i] - m_times[i - 1]);
        }
        return longest;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Clock::time_point> m_times;
};

GC_ERROR ReadWord(PORT_HANDLE port, std::uint64_t address) {
    std::uint32_t word = 0;
    std::size_t size = sizeof(word);
    return GCReadPort(port, address, &word, &size);
}

template <typename Call>
Clock::duration TimeOf(const Call& call) {
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
}

template <typename T>
bool IsReady(const std::future<T>& result) {
    return Eventually([&] { return result.wait_for(0s) == std::future_status::ready; });
}

class SharedCamera : public Consumer {
protected:
    EVENT_HANDLE Register(EVENTSRC_HANDLE source, EVENT_TYPE type) {
        EVENT_HANDLE event = nullptr;
        Check(GCRegisterEvent(source, type, &event));
        return event;
    }

    /// Waits for events, counting them, until one wait fails, and answers that failure.
    static std::future<GC_ERROR> AwaitEvents(EVENT_HANDLE event, std::atomic<int>& arrived) {
        return std::async(std::launch::async, [event, &arrived]() -> GC_ERROR {
            for (;; ++arrived) {
                std::array<std::uint8_t, gev::kLargestControlPacket> data{};
                std::size_t size = data.size();
                if (const GC_ERROR result = EventGetData(event, data.data(), &size, GENTL_INFINITE);
                    result != GC_ERR_SUCCESS) {
                    return result;
                }
            }
        });
    }
};

// Without turns, the thread that has just been served takes the camera again before a woken one can run.
TEST_F(SharedCamera, ReadersFromManyThreadsTakeTurnsAndTheHeartbeatKeepsItsPeriod) {
    constexpr std::uint32_t kHeartbeatTimeoutMs = 500;  // a beat every 125 ms
    constexpr std::size_t kBeats = 12;
    constexpr int kMostReads = 400'000;
    constexpr std::size_t kReaders = 6;
    PlugIn({.heartbeatTimeoutMs = kHeartbeatTimeoutMs});
    OpenDevice();
    const auto beats = std::make_shared<HeardBeats>();
    m_camera->SetFaults(beats->Listen());

    // A read waits only for those queued before it, so it sees each other reader finish a read or two; the bound
    // leaves room for a reader that the system holds up before it gets in line, and the count for a loaded machine
    // that does so now and then. A reader that is not served in turn is overtaken far more often.
    constexpr int kMostOvertakes = static_cast<int>(4 * kReaders);
    std::atomic<int> reads = 0;
    std::array<int, kReaders> shares{};
    std::array<int, kReaders> overtakenOften{};  // reads that others overtook more than a turn queue lets them
    std::vector<std::future<GC_ERROR>> readers;
    for (std::size_t i = 0; i < kReaders; ++i) {
        readers.push_back(std::async(std::launch::async, [&, i]() -> GC_ERROR {
            while (beats->Count() < kBeats && reads < kMostReads) {
                const int before = reads;
                if (const GC_ERROR result = ReadWord(m_port, gev::Bootstrap::Version); result != GC_ERR_SUCCESS) {
                    return result;
                }
                if (reads++ - before > kMostOvertakes) {
                    ++overtakenOften[i];
                }
                ++shares[i];
            }
            return GC_ERR_SUCCESS;
        }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), GC_ERR_SUCCESS);
    }
    ASSERT_GE(beats->Count(), kBeats) << "the readers ran out of reads first";
    const int most = *std::ranges::max_element(shares);
    EXPECT_THAT(shares, Each(testing::Ge(most * 4 / 5))) << "the largest share was " << most;
    EXPECT_THAT(overtakenOften, Each(testing::Le(static_cast<int>(kReaders))));
    EXPECT_LT(beats->LongestGap(), std::chrono::milliseconds(kHeartbeatTimeoutMs / 2));
    EXPECT_TRUE(m_camera->IsControlled());
}

// Each byte is written on its own, which the producer does by reading the word and writing it whole: a read taken in
// one turn and a write in the next let the other thread's write come between, and then undid it.
TEST_F(SharedCamera, WritesOfNeighbouringBytesOfOneWordBothStand) {
    constexpr std::uint8_t kRounds = 250;
    PlugIn({.extraFeatures = kScratchFeature});
    OpenDevice();
    m_camera->TakeWrites();
    std::vector<std::future<GC_ERROR>> writers;
    for (std::uint64_t byte : {0, 1}) {
        writers.push_back(std::async(std::launch::async, [&, byte]() -> GC_ERROR {
            for (std::uint8_t round = 1; round <= kRounds; ++round) {
                if (const GC_ERROR result = WritePort(m_port, kScratch + byte, {round}); result != GC_ERR_SUCCESS) {
                    return result;
                }
            }
            return GC_ERR_SUCCESS;
        }));
    }
    for (auto& writer : writers) {
        EXPECT_EQ(writer.get(), GC_ERR_SUCCESS);
    }
    // A write that carried the other byte's old value would have set it back.
    std::array<std::uint8_t, 2> latest{};
    int setBack = 0;
    for (const sim::RegisterWrite& write : m_camera->TakeWrites()) {
        ASSERT_EQ(write.name, "Scratch");
        for (std::size_t byte = 0; byte < latest.size(); ++byte) {
            setBack += write.bytes[byte] < latest[byte] ? 1 : 0;
            latest[byte] = std::max(latest[byte], write.bytes[byte]);
        }
    }
    EXPECT_EQ(setBack, 0);
    EXPECT_EQ(ReadPort(m_port, kScratch, 2), (Bytes{kRounds, kRounds}));
}

TEST_F(SharedCamera, ClosingASilentCameraCostsOneAttemptAndAbortsTheReadInFlight) {
    struct Case {
        bool withStream;
        bool withRead;
    };
    for (const Case test : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "stream " << test.withStream << ", read " << test.withRead);
        PlugIn({.extraFeatures = kScratchFeature});
        m_camera->Set("GevGVCPPendingTimeout", 1000);
        OpenDevice();
        if (test.withStream) {
            OpenStream();
        }
        std::future<GC_ERROR> read;
        if (test.withRead) {
            // The camera puts the read off, so that it is surely under way when the cable is pulled.
            const auto isHeard = std::make_shared<std::atomic<bool>>(false);
            m_camera->SetFaults({.overhearCommand =
                                     [isHeard](const gev::Command& command, os::Endpoint) {
                                         if (os::ByteReader(command.payload, gev::kWireOrder).U32() == kScratch) {
                                             *isHeard = true;
                                         }
                                     },
                                 .putOff = 65535ms});
            read = std::async(std::launch::async, [this] { return ReadWord(m_port, kScratch); });
            ASSERT_TRUE(Eventually([&] { return isHeard->load(); }));
        }
        m_camera->SetFaults({.silent = true});

        EXPECT_THAT(TimeOf([&] { Check(DevClose(m_device)); }), Lt(2 * kAttemptTimeout));
        if (test.withRead) {
            ASSERT_TRUE(IsReady(read));
            EXPECT_EQ(read.get(), GC_ERR_ABORT);
        }
        m_camera->SetFaults({});
    }
}

TEST_F(SharedCamera, ACloseBesideAWriterOfASlowCameraAbortsTheWriteUnderWay) {
    constexpr auto kWriteDuration = 30ms;  // as a camera under load takes
    PlugIn({.extraFeatures = kScratchFeature});
    OpenDevice();
    OpenStream();
    const auto heard = std::make_shared<std::atomic<int>>(0);
    m_camera->SetFaults({.overhearCommand =
                             [heard](const gev::Command& command, os::Endpoint) {
                                 if (command.opcode == gev::Opcode::WriteRegister &&
                                     os::ByteReader(command.payload, gev::kWireOrder).U32() == kScratch) {
                                     ++*heard;
                                 }
                             },
                         .writeDuration = kWriteDuration});
    std::atomic<int> writes = 0;
    auto writer = std::async(std::launch::async, [&]() -> GC_ERROR {
        for (;;) {
            if (const GC_ERROR result = WritePort(m_port, kScratch, Noise(4, writes)); result != GC_ERR_SUCCESS) {
                return result;
            }
            if (++writes == 1000) {
                return GC_ERR_SUCCESS;
            }
        }
    });
    // Heard and not yet answered: the camera answers a write only after it has taken its time.
    ASSERT_TRUE(Eventually([&] { return writes >= 2 && *heard > writes; }));

    // The rest of the write under way, then the two clean-up writes, each as slow as the camera is.
    EXPECT_THAT(TimeOf([&] { Check(DevClose(m_device)); }), Lt(10 * kWriteDuration));
    ASSERT_TRUE(IsReady(writer));
    EXPECT_EQ(writer.get(), GC_ERR_ABORT);
    EXPECT_EQ(m_camera->Get("GevSCPHostPort"), 0);
    EXPECT_FALSE(m_camera->IsControlled());
}

TEST_F(SharedCamera, AStreamThatIsOpeningDoesNotHoldUpTheOtherCallsOfItsDevice) {
    PlugIn();
    OpenDevice();
    m_camera->SetFaults({.writeDuration = 100ms});
    auto opening = std::async(std::launch::async, [&] { OpenStream(/*negotiate=*/true); });
    // The stream has been pointed at its socket, and its port is to be written next.
    ASSERT_TRUE(Eventually([&] { return m_camera->Get("GevSCDA") != 0; }));
    PORT_HANDLE port = nullptr;
    Check(DevGetPort(m_device, &port));
    EXPECT_EQ(port, m_port);
    EXPECT_EQ(m_camera->Get("GevSCPHostPort"), 0);
    opening.get();
    EXPECT_NE(m_camera->Get("GevSCPHostPort"), 0);
}

// Every thread gets its answer, however the close falls among their calls.
TEST_F(SharedCamera, EveryThreadIsAnsweredWhenTheCameraIsClosedUnderLoad) {
    constexpr int kCloses = 100;
    constexpr auto kMostTime = 30s;
    constexpr std::size_t kReaders = 3;
    PlugIn();
    std::vector<Clock::duration> closes;
    for (const auto end = Clock::now() + kMostTime; closes.size() < kCloses && Clock::now() < end;) {
        OpenDevice();
        OpenStream();
        std::atomic<int> arrived = 0;
        auto deviceEvents = AwaitEvents(Register(m_device, EVENT_FEATURE_DEVEVENT), arrived);
        auto newBuffers = AwaitEvents(m_newBuffer, arrived);
        std::atomic<int> reads = 0;
        std::vector<std::future<GC_ERROR>> readers;
        for (std::size_t i = 0; i < kReaders; ++i) {
            readers.push_back(std::async(std::launch::async, [&]() -> GC_ERROR {
                for (GC_ERROR result = GC_ERR_SUCCESS;; ++reads) {
                    if (result = ReadWord(m_port, gev::Bootstrap::Version); result != GC_ERR_SUCCESS) {
                        return result;
                    }
                }
            }));
        }
        if (closes.empty()) {  // an event still arrives beside the readers
            m_camera->SendEvent(0x9001);
            ASSERT_TRUE(Eventually([&] { return arrived == 1; }));
        }
        ASSERT_TRUE(Eventually([&] { return reads >= static_cast<int>(kReaders); }));

        closes.push_back(TimeOf([&] { Check(DevClose(m_device)); }));
        for (auto& reader : readers) {
            ASSERT_TRUE(IsReady(reader));
            EXPECT_THAT(reader.get(), AnyOf(GC_ERR_ABORT, GC_ERR_INVALID_HANDLE));
        }
        for (auto* events : {&deviceEvents, &newBuffers}) {
            ASSERT_TRUE(IsReady(*events));
            EXPECT_THAT(events->get(), AnyOf(GC_ERR_ABORT, GC_ERR_INVALID_HANDLE));
        }
        EXPECT_FALSE(m_camera->IsControlled());
    }
    EXPECT_GE(closes.size(), 10U);
    EXPECT_THAT(closes, Each(Lt(100ms)));
}

}  // namespace
}  // namespace kq::test
