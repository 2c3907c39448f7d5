#include "foundation/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "foundation/Errors.h"
#include "foundation/Globals.h"

namespace kq {
namespace {

/// A new thread inherits the signal mask, so the signals meant for the host are blocked around its creation.
class HostSignalsBlocked {
public:
    HostSignalsBlocked() {
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGPROF}) {
            sigdelset(&blocked, fault);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~HostSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

int NiceOffset(ThreadPriority priority) {
    constexpr int kOffsets[] = {19, 10, 5, 0, -5, -10, -15};
    const auto index = static_cast<size_t>(priority);
    return index < std::size(kOffsets) ? kOffsets[index] : 0;
}

thread_local bool t_isDriverThread = false;

}  // namespace

bool CThread::Begin(const char* name, std::function<void()> body) {
    if (m_thread.get_id() == std::this_thread::get_id()) {  // ending this run would need the body to have returned
        return false;
    }
    End();
    m_stop.Reset();
    m_running = true;
    try {
        const HostSignalsBlocked blocked;
        m_thread = std::thread(&CThread::Run, this, std::string(name), std::move(body));
    } catch (const std::system_error&) {
        RequestStop();
    }
    return m_thread.joinable();
}

void CThread::RequestStop() {
    m_running = false;
    m_stop.Set();
}

void CThread::End() {
    RequestStop();
    // A body that stops itself is joined by the next call from outside.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

bool CThread::SleepWhileRunning(uint32_t milliseconds) {
    m_stop.WaitFor(milliseconds);
    return IsRunning();
}

bool CThread::IsDriverThread() {
    return t_isDriverThread;
}

void CThread::SetPriority(ThreadPriority priority) {
    const std::lock_guard lock(m_lock);
    m_priority = priority;
    ApplyPriority();
}

void CThread::Run(const std::string& name, const std::function<void()>& body) {
    constexpr size_t kLongestName = 15;
    pthread_setname_np(pthread_self(), name.substr(0, kLongestName).c_str());
    t_isDriverThread = true;
    SetSystemId(gettid());
    try {
        body();
    } catch (...) {
        LogCurrentException(GetDriverLogger(), name.c_str());
    }
    SetSystemId(0);
}

void CThread::SetSystemId(pid_t id) {
    const std::lock_guard lock(m_lock);
    m_systemId = id;
    ApplyPriority();
}

void CThread::ApplyPriority() const {
    if (m_systemId != 0) {
        const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        setpriority(PRIO_PROCESS, static_cast<id_t>(m_systemId), normal + NiceOffset(m_priority));
    }
}

void Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kq
