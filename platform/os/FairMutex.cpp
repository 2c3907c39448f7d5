#include "os/FairMutex.h"

#include <array>
#include <chrono>

namespace kq::os {
namespace {

using Clock = std::chrono::steady_clock;

/// How many of the first in the queue spin. Each of them wakes a section's length ahead of its turn, so that a short
/// section has changed hands before the wake-up would have arrived; more would only burn processors.
constexpr int kSpinningWaiters = 2;
/// How long a waiter spins before it sleeps: about a context switch there and back. A holder that keeps the lock for
/// longer, across a round trip, costs each spinner no more than this.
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
    for (int spins = 1; m_taken.test_and_set(std::memory_order_acquire); ++spins) {
        while (m_taken.test(std::memory_order_relaxed)) {
            Relax();
        }
        if (spins % kSpinsPerLook == 0) {
            std::this_thread::yield();  // its holder may have been preempted
        }
    }
}

void FairRecursiveMutex::AwaitTurn() {
    Waiter self;
    {
        const std::lock_guard queue(m_queueLock);
        // The holder may have let it go meanwhile, and then nobody waits: it never lies free while anyone queues.
        for (State state = m_state.load(std::memory_order_relaxed); state != State::Awaited;) {
            const State wanted = state == State::Free ? State::Held : State::Awaited;
            if (m_state.compare_exchange_weak(state, wanted, std::memory_order_acquire, std::memory_order_relaxed)) {
                if (wanted == State::Held) {
                    return;
                }
                break;
            }
        }
        if (m_waiting++ >= kSpinningWaiters) {
            self.phase.store(Waiter::Sleeping, std::memory_order_relaxed);
        }
        (m_last != nullptr ? m_last->next : m_first) = &self;
        m_last = &self;
    }
    for (;;) {
        if (self.phase.load(std::memory_order_relaxed) == Waiter::Sleeping) {
            Sleep(self);
        }
        if (Spin(self)) {
            return;
        }
        std::unique_lock queue(m_queueLock);
        auto spinning = Waiter::Spinning;
        if (!self.phase.compare_exchange_strong(spinning, Waiter::Sleeping, std::memory_order_relaxed)) {
            queue.unlock();  // chosen meanwhile: served as soon as the holder has let the queue go
            while (!Spin(self)) {
            }
            return;
        }
    }
}

bool FairRecursiveMutex::Spin(Waiter& self) {
    const auto end = Clock::now() + kLongestSpin;
    for (int spins = 1;; ++spins) {
        const Waiter::Phase phase = self.phase.load(std::memory_order_acquire);
        if (phase == Waiter::Served) {
            return true;
        }
        if (self.leads.load(std::memory_order_relaxed) && self.leads.exchange(false, std::memory_order_relaxed)) {
            RouseFirst();  // here, where it costs the holder nothing
        }
        if (spins % kSpinsPerLook == 0) {
            if (phase == Waiter::Spinning && Clock::now() > end) {
                return false;
            }
            if (phase == Waiter::Chosen) {
                std::this_thread::yield();  // the holder may have been preempted just before it served this one
            }
        }
        Relax();
    }
}

void FairRecursiveMutex::Sleep(Waiter& self) {
    for (;;) {
        self.phase.wait(Waiter::Sleeping, std::memory_order_relaxed);
        // Whoever woke it notifies under the queue's lock: once that is free again, nobody touches this waiter.
        const std::lock_guard queue(m_queueLock);
        if (self.phase.load(std::memory_order_acquire) != Waiter::Sleeping) {
            return;
        }
    }
}

void FairRecursiveMutex::PassTurn() {
    std::unique_lock queue(m_queueLock);
    Waiter* const next = m_first;
    m_first = next->next;
    if (m_first == nullptr) {
        m_last = nullptr;
    } else {
        m_first->leads.store(true, std::memory_order_relaxed);
    }
    --m_waiting;
    m_state.store(m_first != nullptr ? State::Awaited : State::Held, std::memory_order_relaxed);
    // Once served, the next holder may destroy the lock at once: serving it is the last touch of this object.
    if (next->phase.load(std::memory_order_relaxed) == Waiter::Sleeping) {
        next->phase.store(Waiter::Served, std::memory_order_release);
        next->phase.notify_one();  // under the queue's lock, which it takes before it leaves
        return;
    }
    next->phase.store(Waiter::Chosen, std::memory_order_relaxed);  // it spins on, and cannot fall asleep now
    queue.unlock();
    next->phase.store(Waiter::Served, std::memory_order_release);
}

/// Called by the first in the queue, or by one just taken from it: those behind it cannot be served, and so cannot
/// leave, before it has been served and has let the lock go.
void FairRecursiveMutex::RouseFirst() {
    std::array<Waiter*, kSpinningWaiters> sleepers{};
    {
        const std::lock_guard queue(m_queueLock);
        Waiter* waiter = m_first;
        for (Waiter*& sleeper : sleepers) {
            if (waiter == nullptr) {
                break;
            }
            if (waiter->phase.load(std::memory_order_relaxed) == Waiter::Sleeping) {
                waiter->phase.store(Waiter::Spinning, std::memory_order_relaxed);
                sleeper = waiter;
            }
            waiter = waiter->next;
        }
    }
    for (Waiter* sleeper : sleepers) {
        if (sleeper != nullptr) {
            sleeper->phase.notify_one();
        }
    }
}

}  // namespace kq::os
