#pragma once

#include <cstdint>

#include "foundation/Timer.h"

namespace kq {

/// Measures the frame period from the delivered frames. With frame numbers the first interval counts at once; without
/// them a period needs five like intervals, and a long gap starts the measurement again. No lock of its own.
class CFrameRateCalculator {
public:
    /// A time stamp of 0 means that the device has no clock, a frame number of -1 that it does not count.
    void Update(int64_t timeStampUs, int32_t frameNumber);
    /// True when it dropped the period because ten of them went by. Only frames without a time stamp hold that off.
    bool CheckIdle();
    void Reset();
    /// 0 while no period is known.
    double FramesPerSecond() const { return m_period != 0.0 ? 1.0 / m_period : 0.0; }

private:
    static constexpr int32_t kNoFrameNumber = -1;

    void AddInterval(double interval);

    CTimer m_sinceHostTimedFrame;
    double m_period = 0.0;
    double m_candidate = 0.0;
    int m_confirmations = 0;
    int64_t m_lastTimeStampUs = 0;
    int32_t m_lastFrameNumber = kNoFrameNumber;
};

}  // namespace kq
