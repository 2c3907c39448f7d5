#include "os/FairMutex.h"

namespace kq::os {
namespace {

/// How long a thread spins for the lock before it sleeps: about a context switch there and back. The woken first
/// waiter spins so, and so does a thread that finds the lock held and nobody queued, so that two threads pass a short
/// section's lock to each other without the scheduler. Others queue at once: their spinning cost more processor time
/// than it saved wake-ups. A holder that keeps the lock for longer, across a round trip, costs a spinner no more than
/// this for each time the lock is let go.
constexpr auto kLongestSpin = std::chrono::microseconds(20);
/// Spins between two looks at the clock.
constexpr int kSpinsPerLook = 64;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void FairRecursiveMutex::QueueLock::lock() {
    for (int spins = 1; m_taken.test_and_set(std::memory_order_acquire);) {
        for (; m_taken.test(std::memory_order_relaxed); ++spins) {
            Relax();
            if (spins % kSpinsPerLook == 0) {
                std::this_thread::yield();  // its holder may have been preempted
            }
        }
    }
}

bool FairRecursiveMutex::TryTake() {
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    while ((state & (kHeld | kInTurn)) == 0) {
        if (m_state.compare_exchange_weak(state, state | kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void FairRecursiveMutex::AwaitTurn() {
    const auto end = Clock::now() + kLongestSpin;
    for (int spins = 1; m_state.load(std::memory_order_relaxed) == kHeld; ++spins) {
        if (spins % kSpinsPerLook == 0 && Clock::now() > end) {
            break;
        }
        Relax();
    }
    if (TryTake()) {
        return;
    }
    Waiter self;
    {
        const std::lock_guard queue(m_queueLock);
        if (!Enqueue(self)) {
            return;
        }
    }
    for (;;) {
        Waiter::Phase phase = self.phase.load(std::memory_order_acquire);
        for (; phase == Waiter::Sleeping; phase = self.phase.load(std::memory_order_acquire)) {
            self.phase.wait(Waiter::Sleeping, std::memory_order_acquire);
        }
        if (phase == Waiter::Served) {
            // Whoever served it notifies under the queue's lock: once that is free again, nobody touches this waiter.
            const std::lock_guard queue(m_queueLock);
            return;
        }
        if (TryAsFirst(self)) {
            return;
        }
    }
}

bool FairRecursiveMutex::Enqueue(Waiter& self) {
    // Queued only while the lock is held, so that its holder's unlock() sees that somebody waits.
    for (std::uint32_t state = m_state.load(std::memory_order_relaxed);;) {
        if ((state & (kHeld | kInTurn)) == 0) {
            if (m_state.compare_exchange_weak(state, state | kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                return false;
            }
        } else if (m_state.compare_exchange_weak(state, state | kQueued, std::memory_order_relaxed)) {
            break;
        }
    }
    if (m_last != nullptr) {
        m_last->next = &self;
    } else {
        m_first = &self;
        self.first = Clock::now();
    }
    m_last = &self;
    ++m_waiting;
    return true;
}

bool FairRecursiveMutex::TryAsFirst(Waiter& self) {
    const auto end = Clock::now() + kLongestSpin;
    for (int spins = 1;; ++spins) {
        if (self.phase.load(std::memory_order_acquire) == Waiter::Served) {
            const std::lock_guard queue(m_queueLock);
            return true;
        }
        if (TryTake()) {
            const std::lock_guard queue(m_queueLock);
            LeaveQueue(self);
            return true;
        }
        if (spins % kSpinsPerLook == 0 && Clock::now() > end) {
            break;
        }
        Relax();
    }
    const std::lock_guard queue(m_queueLock);
    if (self.phase.load(std::memory_order_acquire) == Waiter::Served) {
        return true;
    }
    const std::uint32_t owed = Clock::now() - self.first >= kLongestWait ? kInTurn : 0;
    // It sleeps only while the lock is held, so that its holder's unlock() wakes it again.
    for (std::uint32_t state = m_state.load(std::memory_order_relaxed);;) {
        if ((state & kHeld) == 0) {
            if (m_state.compare_exchange_weak(state, state | kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                LeaveQueue(self);
                return true;
            }
        } else if (m_state.compare_exchange_weak(state, (state & ~kWoken) | owed, std::memory_order_relaxed)) {
            break;
        }
    }
    self.phase.store(Waiter::Sleeping, std::memory_order_relaxed);
    return false;
}

/// Under the queue's lock, by the woken first waiter that has just taken the lock.
void FairRecursiveMutex::LeaveQueue(Waiter& self) {
    m_first = self.next;
    std::uint32_t cleared = kWoken | kInTurn;
    if (m_first == nullptr) {
        m_last = nullptr;
        cleared |= kQueued;
    } else {
        m_first->first = Clock::now();
    }
    --m_waiting;
    m_passedOver = 0;
    m_state.fetch_and(~cleared, std::memory_order_relaxed);
}

void FairRecursiveMutex::LetGoContended(std::uint32_t state) {
    // Somebody is queued. While its first is awake and has not waited long, the lock is simply let go.
    if ((state & kInTurn) == 0 && ++m_passedOver < kMostPassesOver) {
        while ((state & (kWoken | kInTurn)) == kWoken) {
            if (m_state.compare_exchange_weak(state, state & ~kHeld, std::memory_order_release,
                                              std::memory_order_relaxed)) {
                return;
            }
        }
    }
    std::unique_lock queue(m_queueLock);
    state = m_state.load(std::memory_order_relaxed);  // only this holder changes it while the queue is held
    // A first waiter that slept through a long section is owed the lock now: let go, it would wake only to find the
    // lock taken again by this thread's next call, and wait for that section too.
    if ((state & kInTurn) != 0 || m_passedOver >= kMostPassesOver || Clock::now() - m_first->first >= kLongestWait) {
        HandOver();
        return;
    }
    if ((state & kWoken) != 0) {
        m_state.store(state & ~kHeld, std::memory_order_release);
        return;
    }
    Waiter* const first = m_first;
    first->phase.store(Waiter::Woken, std::memory_order_relaxed);
    m_state.store((state | kWoken) & ~kHeld, std::memory_order_release);
    first->phase.notify_one();  // under the queue's lock, which it takes before it leaves
}

/// Under the queue's lock: gives the lock to the first waiter, which may destroy it at once once the queue is free.
void FairRecursiveMutex::HandOver() {
    Waiter* const next = m_first;
    m_first = next->next;
    if (m_first == nullptr) {
        m_last = nullptr;
    } else {
        m_first->first = Clock::now();
    }
    --m_waiting;
    m_passedOver = 0;
    m_state.store(kHeld | (m_first != nullptr ? kQueued : 0), std::memory_order_relaxed);
    const bool sleeping = next->phase.load(std::memory_order_relaxed) == Waiter::Sleeping;
    next->phase.store(Waiter::Served, std::memory_order_release);
    if (sleeping) {
        next->phase.notify_one();
    }
}

}  // namespace kq::os
