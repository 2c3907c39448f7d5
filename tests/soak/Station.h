#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_set>

#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "kqcamsim/Camera.h"

namespace kq::soak {

namespace acquire = kqSTRATA::acquire;
using Clock = std::chrono::steady_clock;

/// Says why, and ends the process with its threads where they are, for the debugger.
[[noreturn]] void Fail(const std::string& why);

/// The driver, with the lock that keeps the stations from enumerating at the same time.
struct Host {
    std::mutex lock;
    acquire::DeviceManager manager;
};

/// One camera, and the client threads that use and abuse it. Any broken promise of the driver ends in Fail().
class Station {
public:
    /// About one client action in `reopenOdds` closes and reopens the camera.
    Station(const std::string& model, std::string layout, unsigned reopenOdds, unsigned seed);

    void Open(Host& host);
    /// Captures, changes settings and injects faults until `end`; then waits for good frames and cancels what is
    /// queued.
    void RunRound(Clock::time_point end);
    std::string Summary() const;

private:
    using Random = std::mt19937;

    /// What the client knows of one request.
    struct Slot {
        bool queued = false;
        Clock::time_point since;
    };

    void OpenDevice();
    void QueueAll();
    void TakeResult();
    void CheckImage(const acquire::Component& request);
    void ChangeSetting(Random& random);
    void InjectFault(Random& random);
    void Reset();
    void AwaitGoodFrames();
    void Enumerate();

    /// Holds the other client threads off; they wait at m_turnstile.
    std::unique_lock<std::shared_mutex> Alone();
    std::shared_lock<std::shared_mutex> Together();
    acquire::Property Setting(const std::string& name) const;
    int Call(const std::string& method, const std::vector<acquire::Method::Argument>& arguments) const;

    sim::Camera m_camera;
    const std::string m_layout;
    const unsigned m_reopenOdds;
    std::unordered_set<std::string> m_rightImages;  // every frame, as every setting would deliver it
    Random m_seeds;
    Host* m_host = nullptr;
    acquire::Device* m_device = nullptr;

    std::mutex m_turnstile;
    std::shared_mutex m_use;  // exclusive for resetting and reopening
    acquire::Component m_root;
    std::mutex m_slotsLock;  // guards m_slots
    std::vector<Slot> m_slots;

    std::atomic<long> m_good = 0;
    std::atomic<long> m_failed = 0;
    std::atomic<long> m_faults = 0;
    std::atomic<long> m_changes = 0;
    std::atomic<long> m_resets = 0;
    std::atomic<long> m_opens = 0;
};

}  // namespace kq::soak
