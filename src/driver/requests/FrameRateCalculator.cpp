/*
 * Keeps a running estimate of the seconds between frames, taken from device time stamps or, for a
 * stamp of 0, from the host's timer. Update turns each frame into an interval, and AddInterval
 * starts the estimate, smooths it or drops it after a long gap. CheckIdle drops it when the host
 * timer has run for more than ten periods.
 */
#include "driver/FrameRateCalculator.h"

#include <cmath>

namespace kq {
namespace {

constexpr double kGapSeconds = 5.0;
constexpr double kGapPeriods = 10.0;
constexpr double kTolerance = 0.2;
constexpr int kConfirmationsNeeded = 5;

}  // namespace

void CFrameRateCalculator::Update(int64_t timeStampUs, int32_t frameNumber) {
    double interval = 0.0;
    if (timeStampUs != 0) {
        if (frameNumber == kNoFrameNumber) {
            m_lastFrameNumber = kNoFrameNumber;
        }
        interval = (static_cast<double>(timeStampUs) - static_cast<double>(m_lastTimeStampUs)) / 1e6;
        m_lastTimeStampUs = timeStampUs;
        // The earlier stamp has already become the new base, so only this one interval is skipped.
        if (interval < 0.0) {
            return;
        }
    } else {
        interval = m_sinceHostTimedFrame.Restart();
    }
    AddInterval(interval);
    m_lastFrameNumber = frameNumber;
}

void CFrameRateCalculator::AddInterval(double interval) {
    const bool counted = m_lastFrameNumber != kNoFrameNumber;
    if (m_period != 0.0) {
        // Both limits must be met: at a period of 0.1 s a gap counts from 5 s, not from 1 s, and
        // at 2 s from 20 s.
        if (!counted && interval >= kGapPeriods * m_period && interval >= kGapSeconds) {
            Reset();
        } else {
            m_period = 0.95 * m_period + 0.05 * interval;
        }
    } else if (counted) {
        m_period = interval;
    } else if (std::abs(m_candidate - interval) > kTolerance * interval) {
        m_candidate = interval;
        m_confirmations = 0;
    } else if (++m_confirmations >= kConfirmationsNeeded) {
        m_period = m_candidate;
    }
}

bool CFrameRateCalculator::CheckIdle() {
    const bool idle = m_period != 0.0 && m_sinceHostTimedFrame.Elapsed() > kGapPeriods * m_period;
    if (idle) {
        Reset();
    }
    return idle;
}

void CFrameRateCalculator::Reset() {
    m_period = 0.0;
    m_candidate = 0.0;
    m_lastFrameNumber = kNoFrameNumber;
}

}  // namespace kq
