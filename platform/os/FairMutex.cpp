#include "os/FairMutex.h"

namespace kq::os {

void FairRecursiveMutex::lock() {
    std::unique_lock lock(m_lock);
    if (m_depth > 0 && m_holder == std::this_thread::get_id()) {
        ++m_depth;
        return;
    }
    const std::uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(lock, [&] { return m_servedTicket == ticket; });
    m_holder = std::this_thread::get_id();
    m_depth = 1;
}

void FairRecursiveMutex::unlock() {
    const std::lock_guard lock(m_lock);  // held while notifying: the next holder may destroy the lock at once
    if (--m_depth == 0) {
        m_holder = {};
        ++m_servedTicket;
        m_turnChanged.notify_all();
    }
}

}  // namespace kq::os
