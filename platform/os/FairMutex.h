#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kq::os {

/// A lock that its holder may enter again, and that serves those who wait for it in the order in which they came: one
/// that is held across a round trip to a camera or a file keeps nobody waiting for more than the holders queued before.
/// Any thread may call anything.
class FairRecursiveMutex {
public:
    FairRecursiveMutex() = default;
    FairRecursiveMutex(const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

    // Named for std::lock_guard.
    void lock();
    void unlock();

private:
    std::mutex m_lock;  // guards the members below
    std::condition_variable m_turnChanged;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_servedTicket = 0;
    std::thread::id m_holder;
    int m_depth = 0;
};

}  // namespace kq::os
