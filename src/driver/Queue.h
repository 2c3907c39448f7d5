#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "foundation/Sync.h"

namespace kq {

enum class PopResult { Aborted, Item, TimedOut };

/// An unbounded first-in-first-out queue between threads. Any thread may call anything; the lock is innermost.
template <typename Item>
class CQueue {
public:
    /// `wakeEvent` is set after every push, so that one thread can sleep on several queues.
    explicit CQueue(CEvent* wakeEvent = nullptr) : m_pWakeEvent(wakeEvent) {}

    /// False, and nothing is queued, once the queue is terminated.
    bool Push(Item item) {
        {
            const std::lock_guard lock(m_lock);
            if (m_terminated) {
                return false;
            }
            m_items.push_back(std::move(item));
        }
        m_changed.notify_one();
        if (m_pWakeEvent != nullptr) {
            m_pWakeEvent->Set();
        }
        return true;
    }

    /// A waiter that is woken for an item which another thread takes first waits its whole time-out again.
    PopResult Pop(uint32_t timeoutMs, Item& item) {
        std::unique_lock lock(m_lock);
        const uint64_t abortsBefore = m_aborts;
        for (bool timedOut = timeoutMs == 0; m_items.empty();) {
            if (m_terminated || m_aborts != abortsBefore) {
                return PopResult::Aborted;
            }
            if (timedOut) {
                return PopResult::TimedOut;
            }
            if (timeoutMs == kInfinite) {
                m_changed.wait(lock);
            } else {
                timedOut = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::timeout;
            }
        }
        item = std::move(m_items.front());
        m_items.pop_front();
        return PopResult::Item;
    }

    std::optional<Item> TryPop() {
        Item item{};
        return Pop(0, item) == PopResult::Item ? std::optional(std::move(item)) : std::nullopt;
    }

    /// Ends every Pop() that is waiting now, and no later one.
    void Abort() {
        const std::lock_guard lock(m_lock);
        ++m_aborts;
        m_changed.notify_all();
    }

    /// For good: pushes fail and pops no longer wait. What is queued can still be taken.
    void Terminate() {
        const std::lock_guard lock(m_lock);
        m_terminated = true;
        m_changed.notify_all();
    }

    bool IsEmpty() const {
        const std::lock_guard lock(m_lock);
        return m_items.empty();
    }

private:
    CEvent* const m_pWakeEvent;
    mutable std::mutex m_lock;  // guards the members below
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    uint64_t m_aborts = 0;
    bool m_terminated = false;
};

}  // namespace kq
