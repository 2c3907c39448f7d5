// A camera that goes away and comes back while it is capturing.

#include <atomic>
#include <mutex>

#include "system/SystemTest.h"

namespace kq::test {
namespace {

/// The values of "State", as the host sees them.
constexpr int kAbsent = 0;
constexpr int kPresent = 1;

// Clients in these tests keep a few requests queued and loop through CaptureUntil while the
// simulated camera is cut off and brought back. Loss and return are judged by what the requests
// bring and by two views of "State": the driver's own "Info/State" and the device entry's.
class Presence : public SystemTest {
protected:
    Presence() { m_camera.Serve({m_frame}); }

    /// A client's usual loop: every request that comes back is queued again.
    static bool CaptureUntil(const Client& client, const std::function<bool(const acquire::Request&)>& condition) {
        // The request is judged and let go before the next one is queued, so the number in flight
        // stays at what the test queued at first. With nothing queued, there would be nothing for
        // Next to wait for.
        return Eventually([&] {
            const bool isMet = condition(client.Next());
            client.Queue();
            return isMet;
        });
    }

    bool Recovers(const Client& client) const {
        // The whole frame is compared, so an image of another width or with missing data does not
        // count as recovery.
        return CaptureUntil(client, [&](auto& request) { return request.isOK() && BytesOf(request) == m_frame; });
    }

    static bool FailsAsAbsent(const Client& client) {
        // A failed request alone is not enough, as one may fail before the loss has been told;
        // both conditions must hold at once.
        return CaptureUntil(client,
                            [&](auto& request) { return !request.isOK() && client.Get("Info/State") == "Absent"; });
    }

    // Initialised in this order before the constructor's body runs, which hands the frame to the
    // camera. The size is one Mono8 image: 64 * 8 = 512 bytes.
    const sim::Bytes m_frame = Noise(64 * 8, 1);
    sim::Camera& m_camera =
        AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 100, .heartbeatTimeoutMs = 1000});
};

TEST_F(Presence, CaptureGoesOnAfterEachCut) {
    const Client client = Open(m_camera);
    client.Set("ImageRequestTimeout_ms", "0");  // only the driver can end them
    client.Queue(4);
    ASSERT_TRUE(Recovers(client));
    for (int cut = 0; cut < 2; ++cut) {
        m_camera.SetFaults({.silent = true});
        ASSERT_TRUE(FailsAsAbsent(client));
        EXPECT_EQ(Entry("State").readText(), "Absent");
        m_camera.SetFaults({});
        ASSERT_TRUE(Recovers(client));
        EXPECT_TRUE(Eventually([&] { return Entry("State").readText() == "Present"; }));
    }
    // Requests had no timeout of their own, so those that failed during the cuts must have been
    // ended, and counted, by the driver.
    EXPECT_NE(client.Get("AbortedRequestsCount"), "0");
    EXPECT_EQ(client.Get("GenTL/Device/DeviceInformation/DeviceModelName"), "PlainCam");
    client.Functions().reset();
}

TEST_F(Presence, RestartedCameraIsReadAnew) {
    const Client client = Open(m_camera);
    client.Set("ImageFormatControl/Width", "32");
    client.Queue(4);
    EXPECT_EQ(client.Next().image().width, 32);
    m_camera.MoveTo(0x7F000063);
    ASSERT_TRUE(FailsAsAbsent(client));
    // The served frame is 512 bytes, so Recovers can succeed only at width 64. Had the client's 32
    // been kept, images would hold 256 bytes and never match.
    ASSERT_TRUE(Recovers(client));
    EXPECT_EQ(client.Get("ImageFormatControl/Width"), "64");
}

TEST_F(Presence, CameraThatRefusesItsStreamIsTriedAgain) {
    const Client client = Open(m_camera);
    client.Queue(4);
    m_camera.SetFaults({.silent = true});
    ASSERT_TRUE(FailsAsAbsent(client));
    // Refused while the camera is still silent, so that the first attempt to resume the stream
    // already meets the refusal.
    m_camera.RefuseWrites("GevSCPHostPort");
    m_camera.SetFaults({});
    std::string log;
    // The log is gathered over all polls, so that text taken in an earlier poll still counts.
    ASSERT_TRUE(Eventually([&] { return (log += TakeLog()).find("Failed to create data stream 0") != log.npos; }));
    m_camera.RefuseWrites("GevSCPHostPort", gev::Status::Success);
    EXPECT_TRUE(Recovers(client));
}

TEST_F(Presence, WithoutTheListenerEnumerationTells) {
    const Client client = Open(m_camera, {{"RegisterErrorEvent", "0"}});
    client.Set("ImageRequestTimeout_ms", "0");
    client.Queue(4);
    m_camera.SetFaults({.silent = true});
    // The search comes first in the condition, because without the listener it is the search that
    // finds the loss; "State" is read after it. update() answers with the number of cameras found,
    // 0 now and 1 once the camera is back.
    ASSERT_TRUE(Eventually([&] { return m_manager->update() == 0 && Entry("State").readText() == "Absent"; }));
    ASSERT_TRUE(FailsAsAbsent(client));
    m_camera.SetFaults({});
    ASSERT_TRUE(Eventually([&] { return m_manager->update() == 1 && Entry("State").readText() == "Present"; }));
    EXPECT_TRUE(Recovers(client));
}

// The camera drops its session while silent but answers again before anyone searches, so no search
// finds it missing. The driver must notice that the session is gone, tell Absent and then Present,
// and resume.
TEST_F(Presence, WithoutTheListenerASessionGivenUpIsToldLostAndTakenUpAgain) {
    const Client client = Open(m_camera, {{"RegisterErrorEvent", "0"}});
    client.Queue(4);
    ASSERT_TRUE(Recovers(client));
    // Declared before the callback, so that both outlive it. The lock is needed because the
    // callback may run on another thread than the test's.
    std::mutex toldLock;
    std::vector<int> told;
    const WriteCallback state(client["Info/State"].handle(), [&](const ParameterCell& value) {
        const std::lock_guard lock(toldLock);
        told.push_back(value.value.i32);
    });
    const auto isToldLostAndBack = [&] {
        const std::lock_guard lock(toldLock);
        return !told.empty() && told.front() == kAbsent && told.back() == kPresent;
    };
    m_camera.SetFaults({.silent = true});
    ASSERT_TRUE(Eventually([&] { return !m_camera.IsControlled(); }));  // silent for longer than its heartbeat
    m_camera.SetFaults({});                                             // and back before the next search
    // The search runs before isToldLostAndBack takes the lock. Holding it during the search would
    // block a callback that the search itself sets off.
    ASSERT_TRUE(Eventually([&] { return m_manager->update() == 1 && isToldLostAndBack(); }));
    EXPECT_EQ(Entry("State").readText(), "Present");
    EXPECT_TRUE(Recovers(client));
}

/// A client's write of a camera's feature is under way, and the host's callback of it searches, while the error
/// listener tells the camera lost: the search leaves the camera to the listener and answers at once, and capture
/// resumes once the camera is back.
TEST_F(Presence, ASearchFromACallbackOfAWriteWhileTheListenerTellsTheLossEnds) {
    const Client client = Open(m_camera);
    client.Queue(4);
    ASSERT_TRUE(Recovers(client));
    std::atomic<bool> armed = false;
    std::atomic<bool> toldAbsent = false;
    const ReadCallback callback(client["EventSelector"].handle(), [&] {
        // The exchange lets one call through, so reads that the waiting and the search set off in
        // turn do not start it all again. Arming after registration keeps earlier reads out.
        if (armed.exchange(false)) {
            m_camera.SetFaults({.silent = true});
            toldAbsent = Eventually([&] { return Entry("State").readText() == "Absent"; });
            m_manager->update();
        }
    });
    armed = true;
    Bounded("a write of the camera's EventSelector", [&] {
        try {
            client.Set("EventSelector", "ExposureEnd");
        } catch (const std::exception&) {  // the camera is silent by then
        }
        return 0;
    });
    // Shows that the callback did run and that the loss was told while the client's write was
    // still waiting for it.
    EXPECT_TRUE(toldAbsent);
    m_camera.SetFaults({});
    EXPECT_TRUE(Recovers(client));
    EXPECT_TRUE(Eventually([&] { return Entry("State").readText() == "Present"; }));
}

TEST_F(Presence, CameraComesBackUnlocked) {
    const Client client = Open(m_camera);
    client.Queue(4);
    ASSERT_TRUE(Recovers(client));
    m_camera.SetFaults({.silent = true});
    ASSERT_TRUE(FailsAsAbsent(client));
    client.Functions().reset();
    // Set on the camera itself while it is silent, as if it had come back still locked from a
    // capture. Width must nevertheless be writable once the driver has taken it up again.
    m_camera.Set("TLParamsLocked", 1);
    m_camera.SetFaults({});
    ASSERT_TRUE(Eventually([&] { return client.Get("Info/State") == "Present"; }));
    EXPECT_TRUE(client["ImageFormatControl/Width"].isWritable());
}

TEST_F(Presence, LostCameraCanBeResetAndClosed) {
    const Client client = Open(m_camera);
    client.Queue(4);
    m_camera.SetFaults({.silent = true});
    ASSERT_TRUE(FailsAsAbsent(client));
    client.Functions().reset();
    // Closing must work although the camera does not answer. The open below is polled, as the
    // camera has to be found again first.
    client.Device().close();
    m_camera.SetFaults({});
    ASSERT_TRUE(Eventually([&] { return TryOpen() == errNone; }));
    EXPECT_TRUE(Client(*m_device).Grab().isOK());
}

}  // namespace
}  // namespace kq::test
