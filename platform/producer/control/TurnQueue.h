#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace kq::producer {

/// Gives its callers one turn at a time, in the order in which they asked for it, so that none waits for more than
/// those that asked before it. A plain mutex is not fair: the thread that has just let it go takes it again before a
/// woken one can run, and others wait for as long as that thread keeps calling.
/// Any thread may call anything; m_lock guards all members, and is held only while the queue itself changes.
class TurnQueue {
public:
    /// One caller's turn, which lasts as long as the object.
    class Turn {
    public:
        explicit Turn(TurnQueue& queue) : m_queue(&queue) {}
        Turn(Turn&& other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (m_queue != nullptr) {
                m_queue->Pass();
            }
        }

    private:
        TurnQueue* m_queue;
    };

    /// Waits for the caller's turn. Once the queue is closed, answers nothing, at once, unless `outlastsClose`.
    std::optional<Turn> Await(bool outlastsClose) {
        std::unique_lock lock(m_lock);
        Waiter self{.outlastsClose = outlastsClose};
        const auto place = m_waiting.insert(m_waiting.end(), &self);
        while (!IsTurnedAway(self) && (m_isBusy || m_waiting.front() != &self)) {
            self.woken.wait(lock);
        }
        m_waiting.erase(place);
        if (IsTurnedAway(self)) {
            WakeFirst();
            return std::nullopt;
        }
        m_isBusy = true;
        return Turn(*this);
    }

    /// Turns away those that wait and those to come, all but the ones that outlast it.
    void Close() {
        const std::lock_guard lock(m_lock);
        m_isClosed = true;
        for (Waiter* waiter : m_waiting) {
            waiter->woken.notify_one();
        }
    }

    bool IsClosed() const {
        const std::lock_guard lock(m_lock);
        return m_isClosed;
    }

private:
    struct Waiter {
        std::condition_variable woken;
        bool outlastsClose = false;
    };

    bool IsTurnedAway(const Waiter& waiter) const { return m_isClosed && !waiter.outlastsClose; }

    void Pass() {
        const std::lock_guard lock(m_lock);
        m_isBusy = false;
        WakeFirst();
    }

    void WakeFirst() {
        if (!m_isBusy && !m_waiting.empty()) {
            m_waiting.front()->woken.notify_one();
        }
    }

    mutable std::mutex m_lock;
    std::list<Waiter*> m_waiting;  // oldest first
    bool m_isBusy = false;
    bool m_isClosed = false;
};

}  // namespace kq::producer
