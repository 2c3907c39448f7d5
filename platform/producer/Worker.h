#pragma once

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "os/Descriptor.h"

namespace kq::producer {

/// A thread that repeats one step, which sleeps on sockets and on Signal(). Declare it after all that the step uses.
/// Wake() may be called from any thread; Start() and Stop() belong to the owner.
class Worker {
public:
    ~Worker() { Stop(); }

    /// `urgency` is in nice levels above the process's own priority. It is no error when the system refuses that.
    void Start(const char* name, std::function<void()> step, int urgency = 0) {
        m_thread = std::thread([this, step = std::move(step), urgency] {
            if (urgency > 0) {
                setpriority(PRIO_PROCESS, gettid(), getpriority(PRIO_PROCESS, getpid()) - urgency);
            }
            while (!m_stopping) {
                try {
                    step();
                } catch (const std::exception&) {
                    // Only memory can run out here, and that must not end the host program: the step is tried again.
                    std::this_thread::yield();
                }
            }
        });
        pthread_setname_np(m_thread.native_handle(), name);
    }

    void Stop() {
        m_stopping = true;
        Wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool IsStopping() const { return m_stopping; }
    int Signal() const { return m_wake.Get(); }

    void Wake() {
        m_wake.Raise();
        m_woken = true;
    }

    /// Lowers the signal. A step that can be woken calls this after its sleep, before it looks at what has changed.
    void Acknowledge() {
        if (m_woken.exchange(false)) {
            m_wake.Clear();
            if (m_stopping) {
                m_wake.Raise();
            }
        }
    }

private:
    os::WakeSignal m_wake;
    std::atomic<bool> m_woken = false;  // spares the system call while the signal is down
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

}  // namespace kq::producer
