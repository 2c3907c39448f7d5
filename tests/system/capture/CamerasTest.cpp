// Several cameras in one process: what one camera does, or fails to do, holds up no other camera and no search.

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "system/SystemTest.h"

namespace kq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// How much slower a call may be beside the busy camera than the slowest of its runs alone: enough for a loaded
/// machine and the thread sanitizer, far too little for a call that waits for one of the busy camera's loads.
constexpr int kSlowdown = 3;
constexpr auto kSlack = 200ms;
constexpr int kRounds = 4;

/// Runs `work` on a thread of its own, over and over, until the scope ends. A failure, thrown or answered, is counted.
class Background {
public:
    explicit Background(std::function<void()> work)
        : m_thread([this, work = std::move(work)] {
              while (!m_stop) {
                  try {
                      work();
                  } catch (const std::exception&) {
                      ++m_failures;
                  }
                  ++m_turns;
              }
          }) {}
    ~Background() {
        m_stop = true;
        m_thread.join();
    }
    int Turns() const { return m_turns; }
    int Failures() const { return m_failures; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_turns = 0;
    std::atomic<int> m_failures = 0;
    std::thread m_thread;
};

struct TimedCall {
    const char* name;
    std::function<void()> call;
};

/// The slowest run of each call, over `rounds` rounds and until `enough` holds as well.
std::vector<Clock::duration> Slowest(
    const std::vector<TimedCall>& calls, int rounds, const std::function<bool()>& enough = [] { return true; }) {
    std::vector<Clock::duration> slowest(calls.size());
    for (int round = 0; round < rounds || !enough(); ++round) {
        for (size_t index = 0; index < calls.size(); ++index) {
            const Clock::time_point start = Clock::now();
            calls[index].call();
            slowest[index] = std::max(slowest[index], Clock::now() - start);
        }
    }
    return slowest;
}

std::string Milliseconds(Clock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

class Cameras : public SystemTest {
protected:
    Cameras() { m_steady.Serve({m_frame}); }

    /// Settings of the busy camera that differ from what it holds, so that each load writes to it.
    void StoreTwoSettings(const Client& client) const {
        for (const auto& [file, width, exposure] :
             {std::tuple{m_settingsA, "32", "2000"}, {m_settingsB, "48", "3000"}}) {
            client.Set("GenICam/ImageFormatControl/Width", width);
            client.Set("GenICam/AcquisitionControl/ExposureTime", exposure);
            ASSERT_EQ(client.Call("SaveSettings@isii", {file, 0, 0}), errNone);
        }
    }

    /// What the other two cameras do, each call checking its own outcome.
    std::vector<TimedCall> OtherCamerasCalls(const Client& steady, acquire::Device& cycled) const {
        return {
            {"open, grab from and close the third camera",
             [&] {
                 cycled.open();
                 const Client client(cycled);
                 EXPECT_TRUE(client.Grab().isOK());
                 client.Functions().reset();
                 cycled.close();
             }},
            {"write and read a feature of the second camera",
             [&] {
                 steady.Set("GenICam/AcquisitionControl/ExposureTime", "1500");
                 EXPECT_THAT(steady.Get("GenICam/AcquisitionControl/ExposureTime"), testing::StartsWith("1500"));
             }},
            {"grab from the second camera",
             [&] {
                 const acquire::Request request = steady.Grab();
                 EXPECT_TRUE(request.isOK());
                 EXPECT_EQ(BytesOf(request), m_frame);
             }},
            {"save and load the second camera's settings",
             [&] {
                 EXPECT_EQ(steady.Call("SaveSettings@isii", {m_settingsSteady, 0, 0}), errNone);
                 EXPECT_EQ(steady.Call("LoadSettings@isii", {m_settingsSteady, 0, 0}), errNone);
             }},
        };
    }

    /// Each call beside the busy camera against the same call alone; both beside another thread's searches.
    void ExpectNoneHeldUp(const std::vector<TimedCall>& calls, const std::function<void()>& makeBusy,
                          const std::function<void()>& busyWork, const std::function<bool()>& enough) {
        const Background searches([this] { m_manager->update(); });
        const std::vector<Clock::duration> alone = Slowest(calls, kRounds);
        makeBusy();
        const Background busy(busyWork);
        const std::vector<Clock::duration> beside = Slowest(calls, kRounds, enough);
        for (size_t index = 0; index < calls.size(); ++index) {
            EXPECT_LE(beside[index], kSlowdown * alone[index] + kSlack)
                << calls[index].name << ": alone " << Milliseconds(alone[index]);
        }
    }

    const sim::Bytes m_frame = Noise(64 * 8, 7);
    const std::string m_settingsA = Sandbox::Folder() / "A.xml";
    const std::string m_settingsB = Sandbox::Folder() / "B.xml";
    const std::string m_settingsSteady = Sandbox::Folder() / "Steady.xml";
    sim::Camera& m_busy = AddCamera({.width = 64, .height = 8, .heartbeatTimeoutMs = 1000});
    sim::Camera& m_steady = AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 100});
    sim::Camera& m_cycled = AddCamera({.width = 64, .height = 8});
};

TEST_F(Cameras, ASlowCamerasSettingsHoldUpNoOtherCamera) {
    const Client busy = Open(m_busy);
    StoreTwoSettings(busy);
    const Client steady = Open(m_steady);
    acquire::Device& cycled = Open(m_cycled).Device();
    cycled.close();
    std::vector<TimedCall> calls = OtherCamerasCalls(steady, cycled);
    calls.push_back({"search", [this] { EXPECT_EQ(m_manager->update(), 3); }});
    calls.push_back({"load into the second camera the setting that the busy one loads", [&] {
                         EXPECT_EQ(steady.Call("LoadSettings@isii", {m_settingsA, 0, 0}), errNone);
                         EXPECT_EQ(steady.Call("LoadSettings@isii", {m_settingsSteady, 0, 0}), errNone);
                     }});

    ExpectNoneHeldUp(
        calls, [&] { m_busy.SetFaults({.writeDuration = 30ms}); },
        [&] {
            busy.Call("LoadSettings@isii", {m_settingsA, 0, 0});
            busy.Call("LoadSettings@isii", {m_settingsB, 0, 0});
            busy.Call("SaveSettings@isii", {m_settingsB, 0, 0});
            busy.Set("GenICam/AcquisitionControl/ExposureTime", "2500");
        },
        [] { return true; });
    m_busy.SetFaults({});
    EXPECT_EQ(busy.Get("Info/State"), "Present");
}

TEST_F(Cameras, ASilentCameraHoldsUpNoOtherCamera) {
    const Client busy = Open(m_busy);
    const Client steady = Open(m_steady);
    acquire::Device& cycled = Open(m_cycled).Device();
    cycled.close();

    ExpectNoneHeldUp(
        OtherCamerasCalls(steady, cycled), [&] { m_busy.SetFaults({.silent = true}); },
        [&] { busy.Set("GenICam/AcquisitionControl/ExposureTime", "2500"); },
        [&] { return busy.Get("Info/State") == "Absent"; });  // and so stopped beside the others' calls
    m_busy.SetFaults({});
    EXPECT_TRUE(Eventually([&] { return m_manager->update() == 3 && busy.Get("Info/State") == "Present"; }));
}

TEST_F(Cameras, ABusyOpenCameraIsNeitherLostNorAbortedBySearches) {
    constexpr int kSearches = 25;
    const Client busy = Open(m_busy);
    m_busy.SetFaults({.writeDuration = 150ms});
    int notPresent = 0;
    {
        const Background writes([&] {
            for (const char* exposure : {"2000", "3000"}) {
                busy.Set("GenICam/AcquisitionControl/ExposureTime", exposure);
            }
        });
        for (int search = 0; search < kSearches; ++search) {
            m_manager->update();
            notPresent += busy.Get("Info/State") != "Present" ||
                          acquire::Property(busy.Device().entry().child("State")).readText() != "Present";
        }
        EXPECT_EQ(writes.Failures(), 0) << "of " << writes.Turns();
    }
    EXPECT_EQ(notPresent, 0);
    m_busy.SetFaults({});
    EXPECT_TRUE(busy.Grab().isOK());
}

}  // namespace
}  // namespace kq::test
