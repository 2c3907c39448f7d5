#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "os/FairMutex.h"
#include "os/FileLock.h"

namespace kq {

/// A time-out in milliseconds that never runs out.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

/// A lock that its holder may enter again, and that serves its waiters in turn. Where no re-entry is needed and
/// nobody waits long, std::mutex says more.
class CCriticalSection : public os::FairRecursiveMutex {};

using CLockScope = std::lock_guard<CCriticalSection>;

enum class WaitResult { Signalled = 1, TimedOut = 2 };

/// A flag that threads wait for. Any thread may call anything, and a woken waiter may destroy the event at once.
class CEvent {
public:
    enum class ResetMode {
        Automatic,  ///< releasing one waiter clears the flag
        Manual      ///< the flag stays until Reset(); everybody who waited when it was set is released
    };

    explicit CEvent(ResetMode mode = ResetMode::Automatic, bool signalled = false)
        : m_mode(mode), m_signalled(signalled) {}

    void Set();
    void Reset();
    WaitResult WaitFor(uint32_t milliseconds);

private:
    const ResetMode m_mode;
    std::mutex m_lock;  // guards the members below
    std::condition_variable m_changed;
    bool m_signalled;
    uint64_t m_timesSet = 0;
};

/// A lock that its holder may enter again; with a name it is one lock for all of the user's processes.
class CMutex {
public:
    CMutex() = default;
    explicit CMutex(std::string_view name) : m_system(name) {}

    // Named for std::lock_guard.
    void lock();
    void unlock();

private:
    std::recursive_mutex m_threads;  // guards m_depth
    int m_depth = 0;
    std::optional<os::FileLock> m_system;
};

/// One unit of a use count that all of the user's processes reach by its name. A killed process gives its units back.
class CSemaphore {
public:
    explicit CSemaphore(std::string_view name) : m_users(name) { m_users.LockShared(); }

    bool HasOtherUsers() const { return m_users.IsHeldByOthers(); }

private:
    os::FileLock m_users;
};

}  // namespace kq
