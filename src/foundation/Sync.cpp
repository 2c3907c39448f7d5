#include "foundation/Sync.h"

#include <chrono>

namespace kq {

void CEvent::Set() {
    const std::lock_guard lock(m_lock);  // held while notifying: the waiter may destroy the event when it returns
    m_signalled = true;
    if (m_mode == ResetMode::Manual) {
        ++m_timesSet;
        m_changed.notify_all();
    } else {
        m_changed.notify_one();
    }
}

void CEvent::Reset() {
    const std::lock_guard lock(m_lock);
    m_signalled = false;
}

WaitResult CEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock lock(m_lock);
    const auto released = [this, timesSet = m_timesSet] { return m_signalled || m_timesSet != timesSet; };
    if (milliseconds == kInfinite) {
        m_changed.wait(lock, released);
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), released)) {
        return WaitResult::TimedOut;
    }
    if (m_mode == ResetMode::Automatic) {
        m_signalled = false;
    }
    return WaitResult::Signalled;
}

void CMutex::lock() {
    m_threads.lock();
    if (m_depth++ == 0 && m_system) {
        m_system->LockExclusive();
    }
}

void CMutex::unlock() {
    if (--m_depth == 0 && m_system) {
        m_system->Unlock();
    }
    m_threads.unlock();
}

}  // namespace kq
