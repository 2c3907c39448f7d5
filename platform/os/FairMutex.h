#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kq::os {

/// A lock that its holder may enter again, and that serves those who wait for it in the order in which they came: one
/// that is held across a round trip to a camera or a file keeps nobody waiting for more than the holders queued before.
/// Any thread may call anything.
///
/// Taking it when nobody holds it is one atomic exchange, as for a plain mutex. Letting it go while others wait hands
/// it to the first of them and wakes that one alone; the first few in the queue spin for a short while before they
/// sleep, so that a lock held for microseconds changes hands without a trip through the scheduler.
class FairRecursiveMutex {
public:
    FairRecursiveMutex() = default;
    FairRecursiveMutex(const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

    // Named for std::lock_guard.
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (m_holder.load(std::memory_order_relaxed) == self) {
            ++m_depth;  // only the holder itself can have stored its own id
            return;
        }
        State expected = State::Free;
        if (!m_state.compare_exchange_strong(expected, State::Held, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
            AwaitTurn();
        }
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    void unlock() {
        if (--m_depth > 0) {
            return;
        }
        m_holder.store({}, std::memory_order_relaxed);
        State expected = State::Held;
        if (!m_state.compare_exchange_strong(expected, State::Free, std::memory_order_release,
                                             std::memory_order_relaxed)) {
            PassTurn();
        }
    }

    /// How many threads wait for it now.
    int WaitingCount() {
        const std::lock_guard queue(m_queueLock);
        return m_waiting;
    }

private:
    enum class State : std::uint8_t {
        Free,
        Held,     ///< and nobody waits
        Awaited,  ///< held, and others wait in m_first's queue: unlock() hands it over
    };

    /// One thread in the queue, on its own stack.
    struct Waiter {
        enum Phase : std::uint32_t {
            Spinning,
            Sleeping,
            Chosen,  ///< taken from the queue: it spins on, and is served once the holder has let the queue go
            Served,  ///< holds the lock
        };
        /// Changes to Sleeping and Chosen, and from Sleeping, only under m_queueLock.
        std::atomic<Phase> phase = Spinning;
        std::atomic<bool> leads = false;  // has just become the first in the queue
        Waiter* next = nullptr;
    };

    /// Guards the queue for the few instructions that change it; a system mutex would put its waiters to sleep.
    class QueueLock {
    public:
        void lock();
        void unlock() { m_taken.clear(std::memory_order_release); }

    private:
        std::atomic_flag m_taken;
    };

    void AwaitTurn();
    void PassTurn();
    /// Whether the waiter was served while it spun.
    bool Spin(Waiter& self);
    void Sleep(Waiter& self);
    /// Lets those waiters among the first that sleep spin, now that their turn is near.
    void RouseFirst();

    std::atomic<State> m_state = State::Free;
    std::atomic<std::thread::id> m_holder;  // the holder's own id; read by others only to learn that it is not theirs
    int m_depth = 0;                        // written by the holder alone

    QueueLock m_queueLock;  // guards the queue below; never held while the lock is waited for
    Waiter* m_first = nullptr;
    Waiter* m_last = nullptr;
    int m_waiting = 0;
};

}  // namespace kq::os
