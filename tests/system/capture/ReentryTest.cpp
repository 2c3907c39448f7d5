// A host's callback that searches or closes, on the thread of the driver's own write, while a camera comes and goes.

#include <atomic>
#include <mutex>
#include <optional>

#include "system/SystemTest.h"

namespace kq::test {
namespace {

/// The values of "State" and "GrantedAccess", as the host sees them.
constexpr int kAbsent = 0;
constexpr int kPresent = 1;
constexpr int kUnknownAccess = 0;

/// How the camera goes away.
enum class Cut {
    Reboot,  ///< it lets go of its controller and answers again at once
    Silence  ///< it is silent for longer than its heartbeat, and then answers
};

/// Who tells the loss: the error listener, or the test's next search.
enum class Teller { Listener, Pass };

/// The property that the host's callback watches, and the value at which it acts, once.
enum class Watched {
    StateAbsent,       ///< the device entry's "State", told lost
    AccessDropped,     ///< the device entry's "GrantedAccess", as the camera is opened again on its return
    DriverStateAbsent  ///< the driver's own "Info/State", as the driver is stopped
};

enum class Action { Search, Close };

struct Case {
    const char* name;
    Cut cut;
    Teller teller;
    Watched watched;
    Action action;
};

constexpr Case kCases[] = {
    {"ListenerLosesRebootedCameraAndSearches", Cut::Reboot, Teller::Listener, Watched::StateAbsent, Action::Search},
    {"ListenerLosesSilentCameraAndSearches", Cut::Silence, Teller::Listener, Watched::StateAbsent, Action::Search},
    {"ListenerLosesSilentCameraAndCloses", Cut::Silence, Teller::Listener, Watched::StateAbsent, Action::Close},
    {"ListenerStopsDriverAndCloses", Cut::Silence, Teller::Listener, Watched::DriverStateAbsent, Action::Close},
    {"ListenerReopensRebootedCameraAndSearches", Cut::Reboot, Teller::Listener, Watched::AccessDropped, Action::Search},
    {"ListenerReopensRebootedCameraAndCloses", Cut::Reboot, Teller::Listener, Watched::AccessDropped, Action::Close},
    {"PassLosesCameraAndSearches", Cut::Silence, Teller::Pass, Watched::StateAbsent, Action::Search},
    {"PassLosesCameraAndCloses", Cut::Silence, Teller::Pass, Watched::StateAbsent, Action::Close},
    {"PassStopsDriverAndCloses", Cut::Silence, Teller::Pass, Watched::DriverStateAbsent, Action::Close},
    {"PassReopensCameraAndCloses", Cut::Silence, Teller::Pass, Watched::AccessDropped, Action::Close},
};

/// A host's call that a callback has begun: the test ends the process, naming the call, when it does not return.
class CallInFlight {
public:
    explicit CallInFlight(const char* name) : m_name(name) {}

    template <typename Call>
    void Run(const Call& call) {
        m_begun = true;
        call();
        m_ended = true;
    }
    bool HasBegun() const { return m_begun; }
    void ExpectEnded() const {
        if (m_begun && !Eventually([&] { return m_ended.load(); })) {
            std::cerr << m_name << " from the host's callback has not returned\n";
            std::_Exit(EXIT_FAILURE);
        }
    }

private:
    const char* m_name;
    std::atomic<bool> m_begun = false;
    std::atomic<bool> m_ended = false;
};

class Reentry : public SystemTest {
protected:
    Reentry() { m_camera.Serve({m_frame}); }

    /// Every request that comes back is queued again, until one brings the camera's frame.
    bool Recovers(const Client& client) const {
        return Eventually([&] {
            const acquire::Request request = client.Next();
            const bool isExact = request.isOK() && BytesOf(request) == m_frame;
            client.Queue();
            return isExact;
        });
    }

    const sim::Bytes m_frame = Noise(64 * 8, 1);
    sim::Camera& m_camera =
        AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 100, .heartbeatTimeoutMs = 1000});
};

class ReentryAtTransitions : public Reentry, public testing::WithParamInterface<Case> {};

/// Each call returns, the process lives, and the camera delivers its frames again: to the open driver after a search,
/// and after a close to the driver that the host opens next. Where the listener tells, nothing but the callback
/// searches.
TEST_P(ReentryAtTransitions, ACallbackOfTheDriversOwnWriteMayCallTheExports) {
    const Case& when = GetParam();
    std::optional<Client> client =
        Open(m_camera, {{"RegisterErrorEvent", when.teller == Teller::Listener ? "1" : "0"}});
    client->Queue(4);
    ASSERT_TRUE(Recovers(*client));

    const ComponentHandle watched = when.watched == Watched::DriverStateAbsent ? (*client)["Info/State"].handle()
                                    : when.watched == Watched::StateAbsent     ? Entry("State").handle()
                                                                               : Entry("GrantedAccess").handle();
    const int actsAt = when.watched == Watched::AccessDropped ? kUnknownAccess : kAbsent;
    CallInFlight call(when.action == Action::Search ? "DriverEnum" : "DriverClose");
    std::atomic<bool> armed = true;
    const WriteCallback callback(watched, [&](const ParameterCell& value) {
        if (value.value.i32 == actsAt && armed.exchange(false)) {
            call.Run(
                [&] { when.action == Action::Search ? static_cast<void>(m_manager->update()) : m_device->close(); });
        }
    });

    if (when.cut == Cut::Reboot) {
        m_camera.PowerCycle();
    } else {
        m_camera.SetFaults({.silent = true});
        ASSERT_TRUE(Eventually([&] { return !m_camera.IsControlled(); }));
        if (when.teller == Teller::Listener && when.watched != Watched::AccessDropped) {
            ASSERT_TRUE(Eventually([&] { return call.HasBegun(); }));  // while the camera is still silent
        }
        m_camera.SetFaults({});
    }
    if (when.teller == Teller::Pass) {
        ASSERT_TRUE(Bounded("DriverEnum", [&] {
            return Eventually([&] {
                m_manager->update();
                return call.HasBegun();
            });
        }));
    }
    ASSERT_TRUE(Eventually([&] { return call.HasBegun(); }));
    call.ExpectEnded();

    if (when.action == Action::Close) {
        client.reset();
        ASSERT_TRUE(Bounded("DriverInit", [&] { return Eventually([&] { return TryOpen() == errNone; }); }));
        client.emplace(*m_device);
        client->Queue(4);
    } else if (when.teller == Teller::Pass) {
        ASSERT_TRUE(Eventually([&] { return m_manager->update() == 1 && Entry("State").readText() == "Present"; }));
    }
    EXPECT_TRUE(Recovers(*client));
    EXPECT_TRUE(Eventually([&] { return Entry("State").readText() == "Present"; }));
}

INSTANTIATE_TEST_SUITE_P(Transitions, ReentryAtTransitions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

/// A host's callback searches while the camera is opened: the search lists the camera, and the open neither fails
/// nor tells the camera lost, which would have the host close it or abort its capture.
TEST_F(Reentry, ASearchFromACallbackOfAnOpenDoesNotTellTheCameraLost) {
    Find(m_camera);
    std::mutex toldLock;
    std::vector<int> told;
    const WriteCallback state(Entry("State").handle(), [&](const ParameterCell& value) {
        const std::lock_guard lock(toldLock);
        told.push_back(value.value.i32);
    });
    CallInFlight search("DriverEnum");
    std::atomic<int> found = -1;
    const WriteCallback access(Entry("GrantedAccess").handle(), [&](auto&) {
        if (!search.HasBegun()) {
            search.Run([&] { found = m_manager->update(); });
        }
    });
    EXPECT_EQ(Bounded("DriverInit", [&] { return TryOpen(); }), errNone);
    search.ExpectEnded();
    EXPECT_EQ(found, 1);
    {
        const std::lock_guard lock(toldLock);
        EXPECT_THAT(told, testing::Not(testing::Contains(kAbsent)));
    }
    const Client client(*m_device);
    client.Queue(4);
    EXPECT_TRUE(Recovers(client));
}

/// A host opens a camera that is not open as soon as a search tells it that the camera is there again. The open
/// succeeds, the entries that configure an open are read-only while it lasts, and the camera delivers its frames.
TEST_F(Reentry, AHostMayOpenACameraFromACallbackThatTellsItIsBack) {
    Find(m_camera);
    Entry("InterfaceLayout").writeText("GenICam");
    m_camera.SetFaults({.silent = true});
    ASSERT_TRUE(Eventually([&] { return m_manager->update() == 0 && Entry("State").readText() == "Absent"; }));
    CallInFlight open("DriverInit");
    std::atomic<int> opened = -1;
    const WriteCallback state(Entry("State").handle(), [&](const ParameterCell& value) {
        if (value.value.i32 == kPresent && !open.HasBegun()) {
            open.Run([&] { opened = TryOpen(); });
        }
    });
    m_camera.SetFaults({});
    ASSERT_TRUE(Bounded("DriverEnum", [&] {
        return Eventually([&] {
            m_manager->update();
            return open.HasBegun();
        });
    }));
    open.ExpectEnded();
    ASSERT_EQ(opened, errNone) << TakeLog();
    EXPECT_FALSE(Entry("DesiredAccess").isWritable());
    EXPECT_EQ(Entry("State").readText(), "Present");
    const Client client(*m_device);
    client.Queue(4);
    EXPECT_TRUE(Recovers(client));
}

}  // namespace
}  // namespace kq::test
