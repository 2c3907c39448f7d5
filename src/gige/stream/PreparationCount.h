#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kq {

/// Counts the requests that are on their way from a client to a data stream. Any thread; the lock is innermost.
class PreparationCount {
public:
    /// A point in time, from which progress is measured.
    using Mark = uint64_t;

    void Begin() {
        const std::lock_guard lock(m_lock);
        ++m_count;
    }

    /// The request has been queued, or never will be.
    void End() {
        const std::lock_guard lock(m_lock);
        --m_count;
        ++m_progress;
        m_changed.notify_all();
    }

    void WakeWaiters() {
        const std::lock_guard lock(m_lock);
        ++m_progress;
        m_changed.notify_all();
    }

    /// Nothing when no request is on its way.
    std::optional<Mark> MarkIfAny() const {
        const std::lock_guard lock(m_lock);
        return m_count != 0 ? std::optional(m_progress) : std::nullopt;
    }

    /// False when neither End() nor WakeWaiters() has come since the mark, nor comes in time.
    bool WaitForProgress(Mark mark, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return m_progress != mark; });
    }

private:
    mutable std::mutex m_lock;  // guards the members below
    std::condition_variable m_changed;
    size_t m_count = 0;
    Mark m_progress = 0;
};

}  // namespace kq
