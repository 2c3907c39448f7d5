#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kq::os {

/// A lock that its holder may enter again, and that keeps every wait for it short. Those who queue for it are served
/// in the order in which they came, so that one that is held across a round trip to a camera or a file keeps nobody
/// waiting for much more than the holders queued before. Any thread may call anything.
///
/// Taking it when nobody holds it is one atomic exchange, as for a plain mutex. Letting it go while others wait wakes
/// the first of them alone. While that one has not waited long, a running thread (one that comes, or the one that has
/// just let it go) may take the free lock at once, so that a lock held for microseconds changes hands without a trip
/// through the scheduler. Once the first in the queue has been passed over kMostPassesOver times, or has waited
/// kLongestWait as the first, the lock is handed to it, and nobody else takes it meanwhile.
///
/// A thread that has taken it may destroy it as soon as it has let it go, as long as nobody else waits for it.
class FairRecursiveMutex {
public:
    /// How many times others may take the lock ahead of the first in the queue before it is handed to that one. Each
    /// hand-over to a sleeping waiter leaves the lock idle for a wake-up; this many short sections pay for it.
    static constexpr int kMostPassesOver = 64;
    /// How long the first in the queue may wait while others take the lock before it is handed to that one: short
    /// beside a round trip to a camera, so that a lock held across round trips passes to its waiters in turn.
    static constexpr std::chrono::microseconds kLongestWait{1'000};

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
        std::uint32_t expected = 0;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            AwaitTurn();
        }
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    /// Takes it only when this thread holds it already, or nobody does and nobody is being handed it.
    bool try_lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (m_holder.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        if (!TryTake()) {
            return false;
        }
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    void unlock() {
        if (--m_depth > 0) {
            return;
        }
        m_holder.store({}, std::memory_order_relaxed);
        std::uint32_t expected = kHeld;
        if (!m_state.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) {
            LetGoContended(expected);
        }
    }

    /// How many threads wait for it now.
    int WaitingCount() {
        const std::lock_guard queue(m_queueLock);
        return m_waiting;
    }

private:
    /// Bits of m_state. kQueued, kWoken and kInTurn change only under m_queueLock.
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kQueued = 2;  ///< somebody is in the queue
    static constexpr std::uint32_t kWoken = 4;   ///< the first in the queue is awake and trying: nobody need wake it
    static constexpr std::uint32_t kInTurn = 8;  ///< unlock() hands it to the first in the queue; nobody else takes it

    using Clock = std::chrono::steady_clock;

    /// One thread in the queue, on its own stack. It leaves the queue only under m_queueLock, so whoever finds it there
    /// under that lock may still touch it.
    struct Waiter {
        enum Phase : std::uint32_t {
            Sleeping,
            Woken,   ///< tries to take the lock, as the first in the queue
            Served,  ///< taken from the queue and given the lock
        };
        /// Changes only under m_queueLock.
        std::atomic<Phase> phase = Sleeping;
        Clock::time_point first;  ///< when it became the first in the queue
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
    /// Takes the lock if it is free and is not being handed over in turn.
    bool TryTake();
    /// Whether it queued `self`, rather than took the lock.
    bool Enqueue(Waiter& self);
    /// Whether the woken `self` holds the lock now; otherwise it has gone back to sleep.
    bool TryAsFirst(Waiter& self);
    void LeaveQueue(Waiter& self);

    void LetGoContended(std::uint32_t state);
    /// Under m_queueLock: gives the held lock to the first in the queue.
    void HandOver();

    std::atomic<std::uint32_t> m_state = 0;
    std::atomic<std::thread::id> m_holder;  // the holder's own id; read by others only to learn that it is not theirs
    int m_depth = 0;                        // written by the holder alone
    int m_passedOver = 0;                   // guarded by the lock itself: times it was taken ahead of the first waiter

    QueueLock m_queueLock;  // guards the queue below; never held while the lock is waited for
    Waiter* m_first = nullptr;
    Waiter* m_last = nullptr;
    int m_waiting = 0;
};

}  // namespace kq::os
