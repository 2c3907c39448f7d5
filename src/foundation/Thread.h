#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/Sync.h"

namespace kq {

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

/// A thread of the driver. It takes none of the host's signals, and an exception that ends its body is logged rather
/// than ending the process. The owner calls Begin() and End() from one thread at a time; the rest is for any thread.
///
/// The body loops while IsRunning(). To stop a body that blocks: RequestStop(), wake it, End(). No thread begins, ends,
/// joins or destroys its own CThread: on its own thread Begin() refuses and End() only asks the body to stop.
class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    ~CThread() { End(); }

    /// Ends an earlier run, raises the running flag and starts `body` on the system's default stack, which exceeds what
    /// any thread here asks for. The first 15 characters of `name` show in debuggers. False when no thread can be had,
    /// and on the thread that this object runs, which goes on as it was.
    bool Begin(const char* name, std::function<void()> body);
    /// Clears the running flag and ends any SleepWhileRunning().
    void RequestStop();
    /// RequestStop(), then waits for the body to return. Does nothing more when no thread was started.
    void End();

    bool IsRunning() const { return m_running; }
    /// Whether the calling thread is one that a CThread runs: one of the driver's own.
    static bool IsDriverThread();
    /// A pause for the body that a stop cuts short. Answers IsRunning().
    bool SleepWhileRunning(uint32_t milliseconds);

    /// Applies at once to a started thread, else when it starts. The system may refuse, which is not an error.
    void SetPriority(ThreadPriority priority);

private:
    void Run(const std::string& name, const std::function<void()>& body);
    void SetSystemId(pid_t id);
    void ApplyPriority() const;

    std::atomic<bool> m_running = false;
    CEvent m_stop{CEvent::ResetMode::Manual, true};
    std::mutex m_lock;  // guards the two members below
    ThreadPriority m_priority = ThreadPriority::Normal;
    pid_t m_systemId = 0;
    std::thread m_thread;
};

void Sleep(uint32_t milliseconds);

}  // namespace kq
