// When the camera is started and stopped.

#include <dlfcn.h>

#include "support/StreamHold.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::ElementsAre;

// The tests judge the driver by the register writes that the camera records, and by the requests
// that come back. Both the order and the absence of commands count, as ElementsAre accepts no
// additional ones.
class Acquisition : public SystemTest {
protected:
    /// The writes since the last call that start, stop, lock or unlock.
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> commands;
        // TakeWrites() empties the camera's record, so each call covers only what happened after
        // the one before. Writes to other registers are dropped here.
        for (const sim::RegisterWrite& write : m_camera.TakeWrites()) {
            if (write.name == "TLParamsLocked") {
                commands.emplace_back(write.Integer() != 0 ? "Lock" : "Unlock");
            } else if (write.name == "AcquisitionStart" || write.name == "AcquisitionStop") {
                commands.push_back(write.name);
            }
        }
        return commands;
    }

    // At one byte per pixel a packet carries exactly one row of 1464 bytes. Packet ids therefore
    // follow the rows, and holding from packet 200 on stops a frame of 400 rows about halfway.
    static constexpr uint32_t kWideWidth = 1500 - 36;  // a line to a packet
    static constexpr uint32_t kWideHeight = 400;

    /// A camera of wide frames that cannot resend, for a StreamHold: a resend would fill the held frame.
    sim::Camera& AddWideCamera(const char* model) {
        return AddCamera({.model = model,
                          .width = kWideWidth,
                          .height = kWideHeight,
                          .format = "Mono8",
                          .fps = 20,
                          .capabilities = sim::kAllCapabilities & ~gev::CapabilityBit::PacketResend,
                          .largestPacket = 1500});
    }

    // Added while the fixture is constructed, so it is there before a test body can open its first
    // client.
    sim::Camera& m_camera = AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 200});
};

TEST_F(Acquisition, FirstRequestStartsAndIdlenessStops) {
    const Client client = Open(m_camera);
    // Ten minutes, so that idleness cannot stop the camera before the test shortens the limit
    // below.
    client.Set("AcquisitionIdleTimeMax_ms", "600000");
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(client.Grab().isOK());
    }
    // Three requests lead to one start: the stream keeps running between them. The lock has to
    // come before the start.
    EXPECT_THAT(TakeCommands(), ElementsAre("Lock", "AcquisitionStart"));
    EXPECT_FALSE(client["System/RequestCount"].isWritable());
    EXPECT_FALSE(client["ImageFormatControl/Width"].isWritable());

    client.Set("AcquisitionIdleTimeMax_ms", "150");
    // The width becomes writable again only when the parameters are unlocked, so waiting for it
    // waits for the stop as well.
    ASSERT_TRUE(Eventually([&] { return client["ImageFormatControl/Width"].isWritable(); }));
    EXPECT_THAT(TakeCommands(), ElementsAre("AcquisitionStop", "Unlock"));

    client.Set("System/RequestCount", "1");  // the others go with their announcements
    EXPECT_TRUE(client.Grab().isOK());
    client.Device().close();
    // Looked at without polling: close() must have stopped the camera and given up control of it
    // by the time it returns.
    EXPECT_FALSE(m_camera.IsAcquiring());
    EXPECT_FALSE(m_camera.IsControlled());
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(Acquisition, CountedModesLeaveTheParametersFree) {
    const Client client = Open(m_camera);
    client.Set("AcquisitionIdleTimeMax_ms", "600000");
    client.Set("AcquisitionMode", "SingleFrame");
    EXPECT_TRUE(client.Grab().isOK());
    EXPECT_TRUE(client.Grab().isOK());
    // Each single frame needs a start of its own. No lock, unlock or stop is written around it.
    EXPECT_THAT(TakeCommands(), ElementsAre("AcquisitionStart", "AcquisitionStart"));

    client.Set("AcquisitionMode", "MultiFrame");
    client.Set("AcquisitionFrameCount", "2");
    // With the trigger on, no frame comes before the test asks for it, so the state between the
    // first and the second frame can be checked.
    client.Set("TriggerMode", "On");
    client.Queue(2);
    client.Call("TriggerSoftware@i");
    EXPECT_TRUE(client.Next().isOK());
    EXPECT_THAT(TakeCommands(), ElementsAre("Lock", "AcquisitionStart"));
    client.Call("TriggerSoftware@i");
    EXPECT_TRUE(client.Next().isOK());
    // The second frame completes the count of 2, after which the driver unlocks the parameters
    // without writing a stop.
    EXPECT_THAT(TakeCommands(), ElementsAre("Unlock"));
}

TEST_F(Acquisition, ResetTakesQueuedBuffersBack) {
    const Client client = Open(m_camera);
    // The trigger is on and not fired in the loop, so no frame completes these requests and
    // reset() has to bring them back.
    client.Set("TriggerMode", "On");
    client.Set("ImageRequestTimeout_ms", "0");
    for (int round = 0; round < 20; ++round) {  // it meets the requests anywhere on their way
        client.Queue(4);
        // A reset that lost requests would leave fewer for the following rounds, and Queue()
        // throws once none is free.
        client.Functions().reset();
    }
    EXPECT_FALSE(m_camera.IsAcquiring());
    client.Set("TriggerMode", "Off");
    EXPECT_TRUE(client.Grab().isOK());
}

TEST_F(Acquisition, StopInTheMiddleOfAFrameLetsItFinish) {
    constexpr uint32_t kWidth = 1500 - 36;  // a line to a packet
    constexpr uint32_t kHeight = 400;
    sim::Camera& camera = AddCamera({.width = kWidth,
                                     .height = kHeight,
                                     .format = "Mono8",
                                     .capabilities = sim::kAllCapabilities & ~gev::CapabilityBit::PacketResend,
                                     .largestPacket = 1500});
    const sim::Bytes image = Noise(size_t{kWidth} * kHeight, 1);
    camera.Serve({image});
    const Client client = Open(camera, {{"AcquisitionStartStopBehaviour", "User"}});
    client.Set("TriggerMode", "On");
    client.Set("ImageRequestTimeout_ms", "0");
    // Two requests but only one trigger: one request takes the held frame while the other is still
    // waiting when the stop comes.
    client.Queue(2);
    client.Functions().startAcquisition();
    StreamHold hold(kHeight / 2);
    camera.SetFaults(hold.Faults());
    client.Call("TriggerSoftware@i");
    // Both halves are needed. The hold shows that the camera is stuck in the middle of the frame,
    // the count that the driver has begun to receive it.
    ASSERT_TRUE(Eventually([&] { return hold.IsHolding() && client.Get("StreamStartedFrameCount") == "1"; }));

    client.Functions().stopAcquisition();
    EXPECT_EQ(client.Next().result(), "Request aborted");  // the one that waited for a frame
    hold.Release();
    // The request with the frame comes back second, since its remaining packets are sent only
    // after the release.
    const acquire::Request frame = client.Next();
    EXPECT_TRUE(frame.isOK());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two images of 585600 bytes.
    EXPECT_TRUE(BytesOf(frame) == image);
}

struct HeldFrame {
    const char* model;      ///< the maker's own ones are opened in their own layout
    const char* behaviour;  ///< AcquisitionStartStopBehaviour
    uint32_t heldPacket;
};

class ResetWhileAFrameArrives : public Acquisition, public testing::WithParamInterface<HeldFrame> {};

// Resets while the camera hangs in the middle of a frame. The buffers must come back without
// waiting for the missing packets, and the stream must deliver whole images afterwards.
TEST_P(ResetWhileAFrameArrives, TakesItBackAtOnce) {
    using namespace std::chrono_literals;
    constexpr auto kWellUnderTheSilence = 500ms;  // the stream gives a frame up after 1 s without a packet
    const HeldFrame& test = GetParam();
    sim::Camera& camera = AddWideCamera(test.model);
    const sim::Bytes image = Noise(size_t{kWideWidth} * kWideHeight, 2);
    camera.Serve({image});
    const bool isGeneric = std::string_view(test.model) == "generic";
    const Client client = Open(camera, {{"AcquisitionStartStopBehaviour", test.behaviour},
                                        {"InterfaceLayout", isGeneric ? "GenICam" : "DeviceSpecific"}});
    client.Set("ImageRequestTimeout_ms", "0");
    // Declared after the client, so when a failed ASSERT leaves the test early, the hold is
    // destroyed first and the camera runs on before the client goes.
    StreamHold hold(test.heldPacket);
    camera.SetFaults(hold.Faults());
    client.Queue(4);
    // With the other behaviour the queued requests start the camera by themselves.
    if (std::string_view(test.behaviour) == "User") {
        client.Functions().startAcquisition();
    }
    ASSERT_TRUE(Eventually([&] { return hold.IsHolding() && client.Get("StreamStartedFrameCount") == "1"; }));

    const auto start = sim::Clock::now();
    client.Functions().reset();
    // The hold is still in place here, so a reset that waited for the frame to end would run into
    // the stream's limit of 1 s and miss this bound.
    EXPECT_LT(sim::Clock::now() - start, kWellUnderTheSilence);
    hold.Release();
    // The rest of the held frame may still arrive after the release. Comparing whole images shows
    // that none of it ends up in a later request.
    for (int frame = 0; frame < 2; ++frame) {
        const acquire::Request request = client.Grab();
        EXPECT_TRUE(request.isOK()) << request.result();
        EXPECT_TRUE(BytesOf(request) == image);
    }
    EXPECT_EQ(TakeComplaints(), "");
}

INSTANTIATE_TEST_SUITE_P(, ResetWhileAFrameArrives,
                         testing::Values(HeldFrame{"generic", "Default", 200}, HeldFrame{"generic", "User", 200},
                                         HeldFrame{"generic", "Default", 380}, HeldFrame{"generic", "User", 380},
                                         HeldFrame{"x", "Default", 200}, HeldFrame{"x", "User", 380}),
                         [](const testing::TestParamInfo<HeldFrame>& held) {
                             // Gives names such as "genericDefaultHeldAtPacket200". GoogleTest
                             // needs them to be unique and free of blanks and punctuation.
                             return std::string(held.param.model) + held.param.behaviour + "HeldAtPacket" +
                                    std::to_string(held.param.heldPacket);
                         });

/// How often the driver has asked the producer how many buffers a stream holds.
uint64_t BufferCountQuestions() {
    const std::filesystem::path path = BuildFolder() / "test-producers" / "TallyProducer.cti";
    // RTLD_NOLOAD answers a handle only when the library is already in the process, so the counter
    // read is that of the instance the driver uses. A fresh copy would count from zero and hide
    // the mistake. The handle is given back on return.
    const std::unique_ptr<void, int (*)(void*)> module(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), dlclose);
    const auto count =
        module ? reinterpret_cast<uint64_t (*)()>(dlsym(module.get(), "KqTestBufferCountQuestions")) : nullptr;
    if (count == nullptr) {
        throw std::runtime_error("the driver has not loaded " + path.string());
    }
    return count();
}

/// The stops that the driver makes of its own accord once nothing is pending.
enum class QuietStop { Idle, SettingChange };

struct PendingFrame {
    const char* model;  ///< the maker's own ones are opened in their own layout
    QuietStop stop;
};

class StopOnceNothingIsPending : public Acquisition, public testing::WithParamInterface<PendingFrame> {};

// Another maker's producer counts as queued only the buffers that wait for data, not the one being filled.
TEST_P(StopOnceNothingIsPending, WaitsForTheFrameThatArrivesWithAnotherMakersProducer) {
    using namespace std::chrono_literals;
    const PendingFrame& test = GetParam();
    // The configuration and the search path have to be in place before Open(), which creates the
    // device manager. The sandbox removed the variable when the process started.
    Configure("<Property name='CustomCTIFileName' type='string'>TallyProducer.cti</Property>");
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    sim::Camera& camera = AddWideCamera(test.model);
    const sim::Bytes image = Noise(size_t{kWideWidth} * kWideHeight, 3);
    camera.Serve({image});
    const bool isGeneric = std::string_view(test.model) == "generic";
    const Client client = Open(camera, {{"InterfaceLayout", isGeneric ? "GenICam" : "DeviceSpecific"}});
    TakeLog();  // such a producer does not tell the frequency of its time stamps
    client.Set("ImageRequestTimeout_ms", "0");
    // In the idle case 150 ms run out while the frame is held. In the other case ten minutes keep
    // idleness out of the way, so that only the changed setting can bring about a stop.
    client.Set("AcquisitionIdleTimeMax_ms", test.stop == QuietStop::Idle ? "150" : "600000");
    // Drops what opening and setting up wrote, so that only later commands are looked at.
    camera.TakeWrites();
    StreamHold hold(kWideHeight / 2);
    camera.SetFaults(hold.Faults());
    client.Queue();
    ASSERT_TRUE(Eventually([&] { return hold.IsHolding() && client.Get("StreamStartedFrameCount") == "1"; }));

    // Taken once the frame is held, so that the wait below counts only questions asked while it is
    // incomplete.
    const uint64_t asked = BufferCountQuestions();
    if (test.stop == QuietStop::SettingChange) {
        // The new value and a further request give the driver a reason to stop the camera while
        // the first frame is still arriving.
        client.Set("Gain_dB", "6");
        client.Queue();
    }
    // Each look comes after what the driver made of the one before, so two looks mean that the first was acted on.
    bool isStopped = false;
    // Ends at a stop or after two more questions: if 5 were asked before, at 7. A stop seen here
    // does not fail the test by itself; the checks of the frame below decide.
    ASSERT_TRUE(Eventually(
        [&] {
            for (const sim::RegisterWrite& write : camera.TakeWrites()) {
                // Keeps an earlier result, because TakeWrites() hands out each write only once and
                // a later poll would no longer see the stop.
                isStopped = isStopped || write.name == "AcquisitionStop";
            }
            return isStopped || BufferCountQuestions() >= asked + 2;
        },
        10s));
    hold.Release();
    const acquire::Request frame = client.Next();
    EXPECT_TRUE(frame.isOK()) << frame.result();
    EXPECT_TRUE(BytesOf(frame) == image);
    if (test.stop == QuietStop::SettingChange) {
        // This is the request queued after the change. Once it is back, the new gain must have
        // reached the camera.
        EXPECT_TRUE(client.Next().isOK());
        EXPECT_EQ(camera.GetFloat("Gain"), 6);
    } else {
        EXPECT_TRUE(client.Grab().isOK());
    }
    EXPECT_EQ(TakeComplaints(), "");
}

INSTANTIATE_TEST_SUITE_P(, StopOnceNothingIsPending,
                         testing::Values(PendingFrame{"generic", QuietStop::Idle}, PendingFrame{"x", QuietStop::Idle},
                                         PendingFrame{"x", QuietStop::SettingChange}),
                         [](const testing::TestParamInfo<PendingFrame>& pending) {
                             return std::string(pending.param.model) +
                                    (pending.param.stop == QuietStop::Idle ? "Idle" : "SettingChange");
                         });

TEST_F(Acquisition, UserDecidesWhenToStartAndStop) {
    const Client client = Open(m_camera, {{"AcquisitionStartStopBehaviour", "User"}});
    client.Set("ImageRequestTimeout_ms", "50");
    // Nobody has started the camera, so the request runs into its 50 ms, and the queue alone must
    // not cause a command.
    EXPECT_EQ(client.Grab().result(), "Timeout");
    EXPECT_THAT(TakeCommands(), ElementsAre());

    client.Set("ImageRequestTimeout_ms", "0");
    client.Queue();
    client.Functions().startAcquisition();
    EXPECT_TRUE(client.Next().isOK());

    client.Set("TriggerMode", "On");
    client.Queue(2);
    client.Functions().reset();
    // Covers everything since the user's start. The reset with two waiting requests adds neither a
    // stop nor another start, as those are left to the user.
    EXPECT_THAT(TakeCommands(), ElementsAre("Lock", "AcquisitionStart"));

    client.Functions().stopAcquisition();
    EXPECT_THAT(TakeCommands(), ElementsAre("AcquisitionStop", "Unlock"));
    client.Queue();
    // The camera is already stopped here, yet the call still has to hand the waiting request back.
    client.Functions().stopAcquisition();
    EXPECT_EQ(client.Next().result(), "Request aborted");

    m_camera.RefuseWrites("AcquisitionStart");
    EXPECT_LT(client.Call("AcquisitionStart@i"), 0);
    // The lock is written before the start, so when the camera refuses the start the driver has to
    // undo the lock. The refused write itself is not among the commands.
    EXPECT_THAT(TakeCommands(), ElementsAre("Lock", "Unlock"));
}

TEST_F(Acquisition, RequestsThatTakeNoImageLeaveTheCameraAlone) {
    const Client client = Open(m_camera, {{"AcquisitionStartStopBehaviour", "User"}});
    client.Set("ImageRequestCtrl/Base/Mode", "Trial");
    const acquire::Request trial = client.Grab();
    EXPECT_TRUE(trial.isOK());
    // The image has its full size of 512 bytes, one for each pixel, although no command goes to
    // the camera.
    EXPECT_EQ(trial.image().size, 64 * 8U);
    client.Set("ImageRequestCtrl/Base/Mode", "UpdateBufferLayout");
    EXPECT_EQ(client.Call("ImageRequestSingle@ii", {0}), errFeatureNotAvailable);
    EXPECT_THAT(TakeCommands(), ElementsAre());

    const auto start = sim::Clock::now();
    client.Functions().stopAcquisition();  // it would wait 10 s for a request that is still counted as on its way
    EXPECT_LT(sim::Clock::now() - start, std::chrono::seconds(9));
}

TEST_F(Acquisition, SteadyStreamLeavesTheControlChannelAlone) {
    constexpr int kFrames = 200;
    // The payload size is marked volatile, so a driver that asked for it with each frame would
    // cause traffic on the control channel that the count below picks up.
    sim::Camera& camera = AddCamera({.identity = {.serial = "UNCACHED"},
                                     .width = 64,
                                     .height = 8,
                                     .format = "Mono8",
                                     .fps = 2000,
                                     .extraFeatures = "<Integer Name='PayloadSize' sim:reg='RO' sim:volatile='yes'/>"});
    const Client client = Open(camera);
    client.Set("AcquisitionIdleTimeMax_ms", "600000");
    // Polling would bring acknowledges of its own and blur the count.
    client.Set("FeaturePollingEnable", "Off");
    // Shared with the callback, since the camera belongs to the fixture and outlives the test
    // body's variables.
    const auto acknowledges = std::make_shared<std::atomic<int>>();
    camera.SetFaults({.editAcknowledge = [acknowledges](sim::Bytes&) { ++*acknowledges; }});
    for (int frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(client.Grab().isOK());
    }
    // One question per frame would bring 200 acknowledges. Fewer than 100 leaves room for the
    // start of the stream and for occasional traffic.
    EXPECT_LT(*acknowledges, kFrames / 2);
}

}  // namespace
}  // namespace kq::test
