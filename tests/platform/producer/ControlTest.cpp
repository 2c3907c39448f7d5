/*
 * Checks how the producer controls a camera: register and memory access, repeats and time-outs,
 * access rights, loss of the camera, and messages from it. The tests plug in a simulated camera
 * and open it through the fixture. They then make the camera refuse, delay or damage its answers,
 * and compare what the producer reports with what the camera recorded. Many use the flash, an
 * extra register large enough to need a long series of commands. Waits that depend on another
 * thread go through Eventually or through an event with a time-out.
 */
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "os/UdpSocket.h"
#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;

constexpr std::uint32_t kFlash = 0x40000000;
// This is 0x300000, which kFlashFeature spells out again along with the address: the three
// constants have to change together.
constexpr std::size_t kFlashSize = 3 << 20;
constexpr char kFlashFeature[] = R"(<Register Name="Flash" sim:reg="RW" sim:at="0x40000000" sim:size="0x300000"/>)";

class Control : public Consumer {
protected:
    std::int32_t AccessStatus() const { return Ask<std::int32_t>(DevGetInfo, m_device, DEVICE_INFO_ACCESS_STATUS); }
    bool IsSessionLost() const { return Ask<bool8_t>(DevGetInfo, m_device, DEVICE_INFO_SESSION_LOST) != 0; }

    // Registers for errors on the device that m_device names at the time, waits for one and
    // answers its code, which the event carries as its id. After a device has been reopened, a
    // further call therefore listens on the new handle.
    GC_ERROR AwaitError() const {
        EVENT_HANDLE event = nullptr;
        Check(GCRegisterEvent(m_device, EVENT_ERROR, &event));
        const Bytes data = NextMessage(event);
        return Ask<GC_ERROR>(EventGetDataInfo, event, data.data(), data.size(), EVENT_DATA_ID);
    }

    Bytes NextMessage(EVENT_HANDLE event) const {
        // Made as large as the largest message, then cut to the size that the event really had.
        Bytes data(Ask<std::size_t>(EventGetInfo, event, EVENT_SIZE_MAX));
        std::size_t size = data.size();
        Check(EventGetData(event, data.data(), &size, kLongWaitMs));
        data.resize(size);
        return data;
    }

    // Goes through the interface and not through a device, since the values must be in place
    // before the device is opened. The size is set anew for the second call because it is passed
    // by address.
    void SetSwitchover(bool8_t enable, std::uint32_t key) const {
        std::size_t size = sizeof(enable);
        Check(TLIKQ_IFSetDeviceInfo(m_interface, m_id.c_str(), DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE, nullptr,
                                    &enable, &size));
        size = sizeof(key);
        Check(TLIKQ_IFSetDeviceInfo(m_interface, m_id.c_str(), DEVICE_INFO_PRIMARY_APP_SWITCHOVER_KEY, nullptr, &key,
                                    &size));
    }
};

TEST_F(Control, MemoryOfAnySizeAndAlignmentGoesBothWays) {
    PlugIn({.extraFeatures = kFlashFeature});
    OpenDevice();
    Bytes expected = Noise(kFlashSize);
    Check(WritePort(m_port, kFlash, expected));
    // Bytes 511 to 513 lie across a word boundary and fill neither word, so the bytes next to them
    // have to survive. The comparison of the whole flash below would show one that did not.
    Check(WritePort(m_port, kFlash + 511, {1, 2, 3}));
    std::ranges::copy(Bytes{1, 2, 3}, &expected[511]);

    EXPECT_TRUE(ReadPort(m_port, kFlash, kFlashSize) == expected);
    // Two bytes before the short write, its three, and one after it.
    EXPECT_EQ(ReadPort(m_port, kFlash + 509, 6), Bytes(&expected[509], &expected[515]));
    EXPECT_EQ(WritePort(m_port, kFlash + kFlashSize, Bytes(4)), GC_ERR_INVALID_ADDRESS);
    // Cut to 32 bits this address would be the flash's own, so the upper half must be checked and
    // not dropped.
    EXPECT_EQ(WritePort(m_port, 0x1'0000'0000 + kFlash, Bytes(4)), GC_ERR_INVALID_ADDRESS);
    // Bits 32 to 47 are set here as in the form accepted below, but so is bit 48, and that makes
    // the address invalid.
    EXPECT_EQ(WritePort(m_port, 0x1'FFFF'0000'0000 + kFlash, Bytes(4)), GC_ERR_INVALID_ADDRESS);
    // Starts four bytes before the end of the accepted upper range and runs past it.
    EXPECT_EQ(WritePort(m_port, 0xFFFF'FFFF'FFFC, Bytes(8)), GC_ERR_INVALID_ADDRESS);
    // An address with exactly bits 32 to 47 set reaches the same place as its lower 32 bits.
    Check(WritePort(m_port, 0xFFFF'0000'0000 + kFlash + 4, {7, 7}));
    EXPECT_EQ(ReadPort(m_port, 0xFFFF'0000'0000 + kFlash, 6),
              (Bytes{expected[0], expected[1], expected[2], expected[3], 7, 7}));
    // The register exists but cannot be written, so the answer differs from that for an address
    // where nothing is.
    EXPECT_EQ(WritePort(m_port, gev::Bootstrap::Version, Bytes(4)), GC_ERR_ACCESS_DENIED);
}

// The camera claims no optional capability. Memory access and the opening of a stream must still
// work, with writes to a few registers alone.
TEST_F(Control, MinimalCameraIsAskedOnlyForWhatItOffers) {
    PlugIn({.capabilities = 0, .extraFeatures = kFlashFeature});
    OpenDevice();
    OpenStream(/*negotiate=*/true);
    Check(WritePort(m_port, kFlash, Noise(12)));
    EXPECT_EQ(ReadPort(m_port, kFlash, 12), Noise(12));

    for (const sim::RegisterWrite& write : m_camera->TakeWrites()) {
        EXPECT_THAT(write.name, AnyOf("GevCCP", "GevSCDA", "GevSCPHostPort", "GevSCPSPacketSize", "Flash"));
        // Negotiation was asked for, but this camera cannot take part in it, so the packet size
        // must stay at 1500.
        EXPECT_TRUE(write.name != "GevSCPSPacketSize" || write.Integer() == 1500);
    }
}

struct PartialWrite {
    std::uint32_t start;  ///< from the flash's first byte
    std::size_t size;
    std::uint32_t refused;  ///< the address of the command that the camera refuses, from the flash's first byte
    // How many bytes of the range the producer should report. If it equals size, the write is
    // expected to succeed.
    std::size_t taken;
};

/// Writes each range with one command refused, and checks the size that the producer tells, and the camera's bytes.
void WriteInPart(PORT_HANDLE port, sim::Camera& camera, std::span<const PartialWrite> cases) {
    const Bytes before = Noise(2048, 1);
    const Bytes written = Noise(2048, 2);
    for (const PartialWrite& test : cases) {
        SCOPED_TRACE(testing::Message() << "from " << test.start << ", refused at " << test.refused);
        // Restores the bytes from before, so that a case does not see what the previous one wrote.
        Check(WritePort(port, kFlash, before));
        camera.RefuseWrites(kFlash + test.refused, gev::Status::InvalidParameter);
        std::size_t size = test.size;
        // Called directly, because WritePort does not pass on the size that comes back.
        const GC_ERROR result = GCWritePort(port, kFlash + test.start, written.data(), &size);
        // Lifts the refusal again, or the next case could not restore the memory.
        camera.RefuseWrites(kFlash + test.refused, gev::Status::Success);
        EXPECT_EQ(result, test.taken == test.size ? GC_ERR_SUCCESS : GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(size, test.taken);
        // The bytes before the range, those taken, and the first one that was not.
        Bytes expected(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(test.start + test.taken + 1));
        std::copy_n(written.begin(), test.taken, expected.begin() + test.start);
        EXPECT_EQ(ReadPort(port, kFlash, expected.size()), expected);
    }
}

// After a failure the size says how many bytes the camera took: each word that it acknowledged.
TEST_F(Control, WriteTakenInPartByWordTellsHowManyBytesTheCameraTook) {
    PlugIn({.capabilities = sim::kAllCapabilities & ~gev::CapabilityBit::WriteMemory, .extraFeatures = kFlashFeature});
    OpenDevice();
    // The last refuses a word beyond the range, which is then taken whole.
    constexpr PartialWrite kCases[] = {
        {.start = 0, .size = 12, .refused = 0, .taken = 0},   {.start = 0, .size = 12, .refused = 4, .taken = 4},
        {.start = 0, .size = 12, .refused = 8, .taken = 8},   {.start = 1, .size = 12, .refused = 8, .taken = 7},
        {.start = 0, .size = 12, .refused = 12, .taken = 12},
    };
    // In the fourth case the range is bytes 1 to 12, which touches the words at 0, 4, 8 and 12.
    // The word at 8 is refused, so bytes 1 to 7 were taken: 7.
    WriteInPart(m_port, *m_camera, kCases);
}

// The camera does not say how much of a refused memory command it carried out: that command counts as not taken.
TEST_F(Control, WriteTakenInPartByMemoryCountsTheCommandsTheCameraTook) {
    PlugIn({.extraFeatures = kFlashFeature});
    OpenDevice();
    // The second case starts at 2. Its first command reaches up to 512 and holds 510 bytes of the
    // range, and the next one, at 512, is refused. In the last case the refused address lies just
    // behind the range and is not touched.
    constexpr PartialWrite kCases[] = {
        {.start = 0, .size = 12, .refused = 0, .taken = 0},
        {.start = 2, .size = 1024, .refused = 512, .taken = 510},
        {.start = 0, .size = 1024, .refused = 1024, .taken = 1024},
    };
    WriteInPart(m_port, *m_camera, kCases);
}

// After a failure the size says how many bytes of the buffer hold the camera's: those of each command that it
// answered. The camera refuses a read that goes past the end of its memory, and delivers none of that command.
TEST_F(Control, ReadRefusedInPartTellsHowManyBytesTheCameraDelivered) {
    // The first address behind the flash.
    constexpr std::uint32_t kEnd = kFlash + kFlashSize;
    struct PartialRead {
        std::uint32_t fromEnd;  ///< where the read starts, before the end of the flash
        std::size_t size;
        std::size_t delivered;
    };
    // A read 514 bytes before the end begins with the word at 516. A command of 512 bytes from
    // there stops 4 bytes before the end and delivers 514 - 4 = 510 bytes of the range. The next
    // command would cross the end, so its last 4 good bytes are not delivered either.
    constexpr PartialRead kCases[] = {
        {.fromEnd = 4, .size = 4, .delivered = 4},  // a word, and a word past the end
        {.fromEnd = 0, .size = 4, .delivered = 0},
        {.fromEnd = 0, .size = 12, .delivered = 0},  // one command, refused after 0, 4 or 8 bytes of the range
        {.fromEnd = 4, .size = 12, .delivered = 0},
        {.fromEnd = 8, .size = 12, .delivered = 0},
        {.fromEnd = 514, .size = 1024, .delivered = 510},  // refused in the second command
        {.fromEnd = 1024, .size = 1536, .delivered = 1024},
        {.fromEnd = 1024, .size = 1024, .delivered = 1024},
    };
    // Fills the buffer beforehand, so that the comparison also shows bytes written behind those
    // reported as delivered.
    constexpr std::uint8_t kUntouched = 0xEE;
    PlugIn({.extraFeatures = kFlashFeature});
    OpenDevice();
    // Covers the last 2048 bytes of the flash, more than the 1024 that the cases reach back. Its
    // end matches kEnd, so both can be counted from the end.
    const Bytes camera = Noise(2048, 3);
    Check(WritePort(m_port, kEnd - camera.size(), camera));
    for (const PartialRead& test : kCases) {
        SCOPED_TRACE(testing::Message() << test.size << " bytes from " << test.fromEnd << " before the end");
        Bytes buffer(test.size, kUntouched);
        std::size_t size = buffer.size();
        const GC_ERROR result = GCReadPort(m_port, kEnd - test.fromEnd, buffer.data(), &size);
        EXPECT_EQ(result, test.delivered == test.size ? GC_ERR_SUCCESS : GC_ERR_INVALID_ADDRESS);
        EXPECT_EQ(size, test.delivered);
        Bytes expected(test.size, kUntouched);
        std::copy_n(camera.end() - test.fromEnd, test.delivered, expected.begin());
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(Control, LostAndWrongAcknowledgesAreOutlastedWithoutWritingTwice) {
    PlugIn({.extraFeatures = kFlashFeature});
    OpenDevice();
    const std::function<void(Bytes&)> damages[] = {
        [](Bytes& packet) { packet.clear(); },
        [](Bytes& packet) { packet.resize(5); },
        [](Bytes& packet) { packet.pop_back(); },
        [](Bytes& packet) { packet[3] ^= 0x40; },                   // another command's
        [](Bytes& packet) { packet[4] = 0xFF; },                    // a lying length
        [](Bytes& packet) { packet[7] ^= 1, packet.back() ^= 1; },  // another request's
    };
    // Each round writes other bytes, so that the read cannot be satisfied by what the round before
    // left behind.
    unsigned seed = 0;
    for (const auto& damage : damages) {
        // Hits the first answer to each memory command.
        m_camera->SetFaults({.editAcknowledge = [damage, lastId = 0](Bytes& packet) mutable {
            const auto answer = gev::ParseAcknowledge(packet).value();
            // A repeated command keeps its id, so the first answer to an id is damaged and the
            // next one passes: of the ids 7, 7, 8 the first and the third are hit. Answers to
            // register reads pass unharmed and leave lastId as it is.
            if (answer.answers != gev::Opcode::ReadRegister && std::exchange(lastId, answer.id) != answer.id) {
                damage(packet);
            }
        }});
        // Empties the record, so that the count below is this round's alone.
        m_camera->TakeWrites();
        Check(WritePort(m_port, kFlash, Noise(16, ++seed)));
        EXPECT_EQ(ReadPort(m_port, kFlash, 16), Noise(16, seed));
        // The write was acknowledged more than once, but the camera must have carried it out once.
        EXPECT_EQ(m_camera->TakeWrites().size(), 1U);
    }
}

TEST_F(Control, SlowWriteNeedsAPendingAcknowledgeOrALongerTimeout) {
    struct Case {
        bool announcesDelay;
        std::uint32_t pendingTimeoutMs;  // what the camera says of itself
    };
    // The second camera names a pending time-out longer than its write takes. The first names 0,
    // and its write must succeed all the same.
    for (const Case& test : {Case{true, 0}, Case{true, 1500}, Case{false, 0}}) {
        PlugIn({.capabilities = test.announcesDelay ? sim::kAllCapabilities : 0, .extraFeatures = kFlashFeature});
        m_camera->Set("GevGVCPPendingTimeout", test.pendingTimeoutMs);
        OpenDevice();
        // The write takes 1000 ms. A limit of 200 ms is too short unless the camera's notice of
        // delay extends it, while 5000 ms is enough without a notice.
        const std::uint32_t timeoutMs = test.announcesDelay ? 200 : 5000;
        Check(TLIKQ_DevSetParam(m_device, DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, &timeoutMs, sizeof(timeoutMs)));
        m_camera->SetFaults({.writeDuration = 1000ms});
        EXPECT_EQ(WritePort(m_port, kFlash, Bytes(4)), GC_ERR_SUCCESS);
        // The handle belongs to this round's camera, which the next PlugIn replaces.
        Check(DevClose(m_device));
    }
}

TEST_F(Control, ACameraThatPutsOffEveryAnswerCostsOnePendingPeriodAndIsNotAskedTwice) {
    PlugIn({.extraFeatures = kFlashFeature});
    // The camera promises an answer within a second but puts it off for much longer below, so the
    // access has to give up.
    m_camera->Set("GevGVCPPendingTimeout", 1000);
    OpenDevice();
    const std::function<GC_ERROR()> accesses[] = {
        [&] { return WritePort(m_port, kFlash, Bytes(4)); },
        [&] {
            std::uint32_t word = 0;
            std::size_t size = sizeof(word);
            return GCReadPort(m_port, kFlash, &word, &size);
        },
    };
    for (const auto& access : accesses) {
        struct Heard {
            std::mutex lock;
            std::map<std::uint16_t, int> timesById;
        };
        // Shared with the function given to the camera, which may still be running on another
        // thread when the round ends.
        const auto heard = std::make_shared<Heard>();
        m_camera->SetFaults({.editAcknowledge =
                                 [heard](Bytes& packet) {
                                     const std::lock_guard lock(heard->lock);
                                     ++heard->timesById[gev::ParseAcknowledge(packet).value().id];
                                 },
                             .putOff = 65535ms});
        // Runs on a thread of its own, so that the test can watch for the end of the access.
        auto result = std::async(std::launch::async, access);
        EXPECT_TRUE(Eventually([&] { return result.wait_for(0s) == std::future_status::ready; }));
        // The camera answers normally again, which the last access of the round needs.
        m_camera->SetFaults({});
        EXPECT_EQ(result.get(), GC_ERR_TIMEOUT);
        const std::lock_guard lock(heard->lock);
        // A repeat would come under the same id and raise its count to 2.
        for (const auto& [id, times] : heard->timesById) {
            EXPECT_EQ(times, 1) << "command " << id << " was sent again";
        }
        // The time-out must not have cost the session: the same handle still works.
        EXPECT_EQ(access(), GC_ERR_SUCCESS);
    }
}

TEST_F(Control, AccessIsSharedOnlyAsFarAsTheHolderAllows) {
    PlugIn();
    DEV_HANDLE holder = nullptr;
    DEV_HANDLE other = nullptr;
    Check(TryOpen(DEVICE_ACCESS_CONTROL, holder));
    EXPECT_EQ(TryOpen(DEVICE_ACCESS_CONTROL, other), GC_ERR_ACCESS_DENIED);
    // Opens beside the holder, which has control but not exclusive access. Reading and opening a
    // stream are possible this way, writing is not.
    OpenDevice(DEVICE_ACCESS_READONLY);
    OpenStream(/*negotiate=*/true);
    EXPECT_EQ(AccessStatus(), DEVICE_ACCESS_STATUS_READONLY);
    EXPECT_EQ(Features(m_port).Integer("Width"), 640);
    EXPECT_EQ(WritePort(m_port, gev::Bootstrap::Privilege, Bytes(4)), GC_ERR_ACCESS_DENIED);
    Check(DevClose(m_device));
    // Closing the reader must not give up the control that belongs to the holder.
    EXPECT_TRUE(m_camera->IsControlled());

    Check(DevClose(holder));
    // Exclusive access keeps out readers as well, unlike the plain control above.
    Check(TryOpen(DEVICE_ACCESS_EXCLUSIVE, holder));
    EXPECT_EQ(TryOpen(DEVICE_ACCESS_READONLY, other), GC_ERR_ACCESS_DENIED);
    // Asked through the interface, as m_device has been closed.
    EXPECT_EQ(Ask<std::int32_t>(IFGetDeviceInfo, m_interface, m_id.c_str(), DEVICE_INFO_ACCESS_STATUS),
              DEVICE_ACCESS_STATUS_NOACCESS);
}

TEST_F(Control, SwitchoverTakesTheRightKeyAndTellsTheLoser) {
    PlugIn();
    // Must come before the device is opened: the holder takes control with this key and so allows
    // another to take over.
    SetSwitchover(true, 0x1234);
    OpenDevice();
    DEV_HANDLE successor = nullptr;
    // From here the key is the one that a successor presents. A wrong one is refused like any
    // second controller.
    SetSwitchover(false, 0x4321);
    EXPECT_EQ(TryOpen(DEVICE_ACCESS_CONTROL, successor), GC_ERR_ACCESS_DENIED);
    SetSwitchover(false, 0x1234);
    EXPECT_EQ(TryOpen(DEVICE_ACCESS_CONTROL, successor), GC_ERR_SUCCESS);
    // m_device is the handle that lost control, and it learns of this from the error event.
    EXPECT_EQ(AwaitError(), GC_ERR_ACCESS_DENIED);
    Check(DevClose(m_device));
    // Closing the loser must leave the successor's control untouched.
    EXPECT_TRUE(m_camera->IsControlled());
}

TEST_F(Control, HeartbeatKeepsTheCameraAndNoticesItsLossAndReturn) {
    PlugIn({.heartbeatTimeoutMs = 1500});
    OpenDevice();
    const auto beats = std::make_shared<std::atomic<int>>(0);
    // The test sends nothing itself meanwhile, so the acknowledges counted here answer the
    // producer's heartbeat.
    m_camera->SetFaults({.editAcknowledge = [beats](Bytes&) { ++*beats; }});
    ASSERT_TRUE(Eventually([&] { return *beats > 5; }));  // more than one time-out's worth
    EXPECT_TRUE(m_camera->IsControlled());
    EXPECT_FALSE(IsSessionLost());

    m_camera->SetFaults({.silent = true});
    EXPECT_EQ(AwaitError(), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(AccessStatus(), DEVICE_ACCESS_STATUS_NOACCESS);
    // The camera lets go by itself when its own heartbeat time-out runs out, which may be later
    // than the producer's notice.
    EXPECT_TRUE(Eventually([&] { return !m_camera->IsControlled(); }));

    // This is 127.0.0.99. The camera keeps its id, so the list finds it again at the new address.
    m_camera->MoveTo(0x7F000063);
    m_camera->SetFaults({});
    EXPECT_TRUE(Eventually([&] { return AccessStatus() == DEVICE_ACCESS_STATUS_READWRITE; }));
    EXPECT_TRUE(IsSessionLost());  // the camera would open again, but not through this handle
    // A lost session does not come back. The device has to be closed and opened again, and that
    // also picks up the new address.
    Check(DevClose(m_device));
    OpenDevice();
    EXPECT_EQ(Ask<std::string>(DevGetInfo, m_device, DEVICE_INFO_IP_STRING), "127.0.0.99");
    // The restarted camera no longer knows who controlled it, which the new session must notice as
    // a loss too.
    m_camera->PowerCycle();
    EXPECT_EQ(AwaitError(), GC_ERR_ACCESS_DENIED);
}

TEST_F(Control, AnotherCameraAtTheSameAddressIsNotOpenedInItsPlace) {
    PlugIn({.identity = {.serial = "FIRST"}});
    // Copied first, because emplace destroys the camera that it is read from.
    const os::Ipv4 address = m_camera->Address();
    m_camera.emplace(sim::CameraConfig{.identity = {.serial = "SECOND"}, .address = address});
    // m_id still names the first camera, as the list was not updated. The second one answers at
    // that address but must not be taken for it.
    EXPECT_EQ(TryOpen(DEVICE_ACCESS_CONTROL, m_device), GC_ERR_TIMEOUT);
}

TEST_F(Control, CameraThatIgnoresReadsOfRegistersItLacksStreams) {
    PlugIn({.width = 8, .height = 8, .capabilities = 0});
    OpenDevice();
    // The first command for a stream asks for the channel's optional capabilities.
    m_camera->SetFaults({.editAcknowledge = [unanswered = std::make_shared<Bytes>()](Bytes& packet) {
        // The first answer is remembered and dropped. Repeats of the command are answered with the
        // same bytes and are dropped too, so it stays unanswered while later commands get through.
        if (unanswered->empty()) {
            *unanswered = packet;
        }
        if (packet == *unanswered) {
            packet.clear();
        }
    }});
    OpenStream();
    // A port in this register shows that the stream was set up in spite of the missing answer.
    EXPECT_NE(m_camera->Get("GevSCPHostPort"), 0);
}

// Waking every waiter for each event or kill cost each of them a context switch, for one of them to be let through.
TEST_F(Control, EachEventOrKillWakesOneWaiter) {
    constexpr int kWaiters = 8;
    constexpr int kTurns = 300;                   // an event, then a kill
    constexpr double kMostSwitchesPerTurn = 2.5;  // one sleep and one wake-up, and preemption on a busy machine
    PlugIn();
    OpenDevice();
    EVENT_HANDLE event = nullptr;
    Check(GCRegisterEvent(m_device, EVENT_FEATURE_DEVEVENT, &event));
    // Counts the waits that have returned. A waiter goes on while its own count is at most 300, so
    // those that draw 301 to 308 leave, one for each of the eight threads.
    std::atomic<int> ended = 0;
    std::atomic<int> otherAnswers = 0;
    std::atomic<long> switches = 0;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            const long before = ContextSwitches();
            std::array<std::uint8_t, gev::kLargestControlPacket> data{};
            do {
                std::size_t size = data.size();
                const GC_ERROR result = EventGetData(event, data.data(), &size, GENTL_INFINITE);
                otherAnswers += result != GC_ERR_SUCCESS && result != GC_ERR_ABORT ? 1 : 0;
            } while (++ended <= kTurns);
            switches += ContextSwitches() - before;
        });
    }
    // One at a time, each while all wait; then a kill for each waiter.
    for (int turn = 0; turn < kTurns + kWaiters; ++turn) {
        // Even turns send an event and odd ones a kill. From turn 300 on there are just kills,
        // which let the waiters go.
        if (turn < kTurns && turn % 2 == 0) {
            m_camera->SendEvent(0x9ABC);
        } else {
            Check(EventKill(event));
        }
        // Holds back the next event or kill until this one has let a waiter through. After turn 0,
        // for instance, one wait must have returned.
        ASSERT_TRUE(Eventually([&] { return ended > turn; }));
    }
    // Joins the threads, which add their switches as the last thing they do.
    waiters.clear();
    EXPECT_EQ(otherAnswers, 0);
    EXPECT_LE(static_cast<double>(switches) / kTurns, kMostSwitchesPerTurn);
}

TEST_F(Control, EventsArriveAsWholeMessagesAndAreAcknowledged) {
    PlugIn();
    OpenDevice();
    EVENT_HANDLE event = nullptr;
    Check(GCRegisterEvent(m_device, EVENT_FEATURE_DEVEVENT, &event));
    Bytes message(Ask<std::size_t>(EventGetInfo, event, EVENT_SIZE_MAX));
    std::size_t size = message.size();
    // With a time-out of 0 the call looks once and returns, as nothing has been sent yet.
    EXPECT_EQ(EventGetData(event, message.data(), &size, 0), GC_ERR_TIMEOUT);
    // Nobody is waiting at this moment, so the kill has to be kept for the next wait, which would
    // otherwise never end.
    Check(EventKill(event));
    EXPECT_EQ(EventGetData(event, message.data(), &size, GENTL_INFINITE), GC_ERR_ABORT);

    m_camera->SendEvent(0x9ABC, {1, 2, 3, 4});
    Check(EventGetData(event, message.data(), &size, kLongWaitMs));
    // A header of 8 bytes and the 20 that it announces in its last byte compared below. The
    // camera's own four bytes come at the end, from 24 on.
    ASSERT_EQ(size, 28U);
    EXPECT_EQ(Bytes(&message[0], &message[6]), (Bytes{0x42, 0x01, 0x00, 0xC2, 0x00, 20}));
    EXPECT_EQ(Bytes(&message[24], &message[28]), (Bytes{1, 2, 3, 4}));
    // The id is given as text, in hexadecimal digits without a prefix.
    EXPECT_EQ(Ask<std::string>(EventGetDataInfo, event, message.data(), size, EVENT_DATA_ID), "9ABC");
    // The acknowledge travels by itself and may reach the camera after the message has been handed
    // out.
    EXPECT_TRUE(Eventually([&] { return m_camera->GetCounters().eventsAcknowledged == 1; }));
}

// Anything that can send from the camera's address, another program on the camera's host among them. The camera does
// not tell the port that its events come from: its first message does.
TEST_F(Control, EventsFromAnotherPortOfTheCamerasAddressAreNotPosted) {
    PlugIn();
    OpenDevice();
    EVENT_HANDLE event = nullptr;
    Check(GCRegisterEvent(m_device, EVENT_FEATURE_DEVEVENT, &event));
    const auto next = [this, event] {
        const Bytes message = NextMessage(event);
        return Ask<std::string>(EventGetDataInfo, event, message.data(), message.size(), EVENT_DATA_ID);
    };
    // This first message settles the port from which the producer accepts events.
    m_camera->SendEvent(0x9001);
    EXPECT_EQ(next(), "9001");
    // Where the producer listens for messages, as it told the camera through these registers.
    const os::Endpoint host{static_cast<os::Ipv4>(m_camera->Get("GevMCDA")),
                            static_cast<std::uint16_t>(m_camera->Get("GevMCPHostPort"))};
    // A second socket on the camera's address has another port, so the address alone would not
    // tell the two senders apart.
    ASSERT_TRUE(os::UdpSocket({m_camera->Address()}).SendTo(gev::Encode(gev::DeviceEvent{.id = 0x9002}, 1), host));
    m_camera->SendEvent(0x9003);
    // 9002 was sent earlier and would come out first had it been posted.
    EXPECT_EQ(next(), "9003");
}

}  // namespace
}  // namespace kq::test
