// A close beside threads that go on using the camera.

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "system/SystemTest.h"

namespace kq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// Longer than any call in flight here takes, and far shorter than the waits that a close must cut short.
constexpr auto kCloseBound = 2s;

/// What a thread does with the open camera, over and over. A failure, thrown or answered, is an answer too.
using Role = std::function<void()>;

struct NamedRole {
    const char* name;
    Role role;
};

/// Threads that each play a role on one open camera until it is closed under them; one of them closes it.
class Crowd {
public:
    Crowd(acquire::Device& device, const std::vector<NamedRole>& roles, size_t closer, int turnsBeforeClose)
        : m_device(device), m_count(roles.size()), m_turnsBeforeClose(turnsBeforeClose) {
        for (size_t index = 0; index < roles.size(); ++index) {
            m_threads.emplace_back([this, role = roles[index].role, closes = index == closer] { Play(role, closes); });
        }
    }
    ~Crowd() {
        m_closed = true;  // should a test have failed before the close
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

    /// Once it has closed: how long the close took, and whether every other thread has come back with an answer.
    std::optional<Clock::duration> CloseTime() const {
        return m_closed ? std::optional(m_closeTime.load()) : std::nullopt;
    }
    bool AllEnded() const { return m_ended == m_count; }

private:
    /// The closer waits until every other thread has begun, and plays its own role a few turns before it closes.
    void Play(const Role& role, bool closes) {
        const auto play = [&role] {
            try {
                role();
            } catch (const std::exception&) {
                std::this_thread::yield();
            }
        };
        if (closes) {
            while (m_begun + 1 < m_count) {
                std::this_thread::yield();
            }
            for (int turn = 0; turn < m_turnsBeforeClose; ++turn) {
                play();
            }
            const auto start = Clock::now();
            m_device.close();
            m_closeTime = Clock::now() - start;
            m_closed = true;
        }
        for (++m_begun; !m_closed;) {
            play();
        }
        ++m_ended;
    }

    acquire::Device& m_device;
    const size_t m_count;
    const int m_turnsBeforeClose;
    std::vector<std::thread> m_threads;
    std::atomic<size_t> m_begun = 0;
    std::atomic<bool> m_closed = false;
    std::atomic<Clock::duration> m_closeTime{};
    std::atomic<size_t> m_ended = 0;
};

class Closing : public SystemTest {
protected:
    struct Rounds {
        int count;
        std::chrono::seconds time;
        int turnsBeforeClose;  ///< of the closer's own role; a slow role makes a round as long as one turn of it
    };

    /// Opens the camera as often as `rounds` allows within the time, and closes it each time from the next role's
    /// thread. `faults` begin once the camera is open. Answers the failed rounds.
    std::vector<std::string> CloseRepeatedly(sim::Camera& camera, const DeviceEntries& entries, const Rounds& rounds,
                                             const std::function<std::vector<NamedRole>(const Client&)>& cast,
                                             const sim::Faults& faults = {}) {
        std::vector<std::string> failures;
        const auto end = Clock::now() + rounds.time;
        for (int round = 0; round < rounds.count && Clock::now() < end && failures.size() < 3; ++round) {
            camera.SetFaults({});
            const Client client = Open(camera, entries);
            const std::vector<NamedRole> roles = cast(client);
            camera.SetFaults(faults);
            const size_t closer = static_cast<size_t>(round) % roles.size();
            const Crowd crowd(client.Device(), roles, closer, rounds.turnsBeforeClose);
            const bool ended = Eventually([&] { return crowd.AllEnded(); }, 30s);
            const std::optional<Clock::duration> took = crowd.CloseTime();
            if (!ended || !took || *took > kCloseBound) {
                failures.push_back(FormatRound(round, roles[closer].name, took, ended));
            }
        }
        return failures;
    }

    static std::string FormatRound(int round, const char* closer, std::optional<Clock::duration> took, bool ended) {
        const std::string close =
            took ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*took).count()) + " ms"
                 : "not done";
        return "round " + std::to_string(round) + ", closed by the " + closer + ": " + close +
               (ended ? "" : ", and a thread never came back");
    }

    const std::string m_file = Sandbox::Folder() / "Setting.xml";
};

/// A thread that grabs, and one that waits for what the grabber queues, with `others` after them.
std::vector<NamedRole> Capturing(const Client& client, std::vector<NamedRole> others) {
    const acquire::FunctionInterface& functions = client.Functions();
    std::vector<NamedRole> roles = {
        {"grabber",
         [&functions] {
             functions.requestImage();
             functions.waitForImage(5'000);
         }},
        {"waiter", [&functions] { functions.waitForImage(60'000); }},
    };
    roles.insert(roles.end(), others.begin(), others.end());
    return roles;
}

/// The roles of a program that grabs on one thread and serves its user on others.
std::vector<NamedRole> Program(const Client& client) {
    const acquire::Property width = client["ImageFormatControl/Width"];
    const acquire::Method trigger(client["TriggerSoftware@i"]);
    const acquire::Method reset(client["ImageRequestReset@iii"]);
    return Capturing(client, {
                                 {"reader", [width] { width.readText(); }},
                                 {"method caller", [trigger] { trigger.call(); }},
                                 {"resetter",
                                  [reset] {
                                      reset.call({0, 0});
                                  }},
                             });
}

/// The roles of a program that changes and stores the settings of a camera while it grabs.
std::vector<NamedRole> Tuner(const Client& client, const std::string& file) {
    constexpr int kInFile = 0;
    const acquire::Property exposure = client["AcquisitionControl/ExposureTime"];
    const acquire::Method save(client["SaveSettings@isii"]);
    const acquire::Method load(client["LoadSettings@isii"]);
    if (save.call({file, kInFile, 0}) != errNone) {
        throw std::runtime_error("the settings were not saved");
    }
    return Capturing(client, {
                                 {"writer",
                                  [exposure, value = 1000]() mutable {
                                      exposure.writeText(std::to_string(value));
                                      value = value == 1000 ? 2000 : 1000;
                                  }},
                                 {"loader",
                                  [load, file] {
                                      load.call({file, kInFile, 0});
                                  }},
                                 {"saver",
                                  [save, file] {
                                      save.call({file, kInFile, 0});
                                  }},
                             });
}

TEST_F(Closing, EndsWhatWaitsAndWaitsOnlyForCallsInFlight) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 500});
    const auto failures = CloseRepeatedly(camera, {{"InterfaceLayout", "Generic"}}, {300, 120s, 3}, Program);
    EXPECT_THAT(failures, testing::IsEmpty());
}

TEST_F(Closing, BesideWritesAndSettingsOfASlowCameraWaitsForOneOfEach) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8, .format = "Mono8", .fps = 100});
    const auto failures =
        CloseRepeatedly(camera, {}, {100, 60s, 0}, [this](const Client& client) { return Tuner(client, m_file); },
                        {.writeDuration = 30ms});
    EXPECT_THAT(failures, testing::IsEmpty());
    // The loader is inside a load at nearly every close, and most of a load is the walk through the selectors.
    EXPECT_THAT(TakeLog(), testing::HasSubstr("Failed to load settings from " + m_file +
                                              "(0/0). Message: The walk through the features has been stopped, as "
                                              "the driver is closing(-2135)"));
}

}  // namespace
}  // namespace kq::test
