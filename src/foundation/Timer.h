#pragma once

#include <chrono>

namespace kq {

/// A stopwatch that runs from its construction. One owner at a time.
class CTimer {
public:
    /// Seconds since the start.
    double Elapsed() const { return Seconds(Clock::now() - m_start).count(); }

    /// Seconds since the start; now becomes the new start.
    double Restart() {
        const Clock::time_point previous = m_start;
        m_start = Clock::now();
        return Seconds(m_start - previous).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;

    Clock::time_point m_start = Clock::now();
};

}  // namespace kq
