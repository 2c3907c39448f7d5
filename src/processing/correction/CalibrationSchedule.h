#pragma once

#include <memory>
#include <mutex>

#include "filters/correction/CorrectionImage.h"

namespace kq {

/// Says which requests bring the frames of a calibration, and when it is over. Any thread may call it.
///
/// Requests enrol as they are prepared, until there are enough. One that comes back without a frame gives its place to
/// a later one as long as places are still being given out; after that the calibration makes do with fewer frames.
class CalibrationSchedule {
public:
    /// Shared by its requests: the next calibration can begin while they are still queued.
    class Calibration {
    public:
        CalibrationSums sums;  ///< for the request that is being executed, and then for whoever Leave() says true to

    private:
        friend CalibrationSchedule;

        int m_freePlaces = 0;
        int m_underWay = 0;
    };

    struct Enrolment {
        std::shared_ptr<Calibration> calibration;
        bool isLast = false;
    };

    /// `frameCount` matters only when this begins a calibration.
    Enrolment Enrol(int frameCount) {
        const std::lock_guard lock(m_lock);
        if (!m_pOpen) {
            m_pOpen = std::make_shared<Calibration>();
            m_pOpen->m_freePlaces = frameCount;
        }
        ++m_pOpen->m_underWay;
        const bool isLast = --m_pOpen->m_freePlaces <= 0;
        return {isLast ? std::move(m_pOpen) : m_pOpen, isLast};
    }

    /// Once for each enrolment. True when the calibration is to be finished now.
    bool Leave(Calibration& calibration, bool broughtFrame) {
        const std::lock_guard lock(m_lock);
        const bool isOpen = &calibration == m_pOpen.get();
        calibration.m_freePlaces += broughtFrame ? 0 : 1;
        return --calibration.m_underWay == 0 && !isOpen;
    }

private:
    std::mutex m_lock;                     // guards m_pOpen and the counters of every calibration
    std::shared_ptr<Calibration> m_pOpen;  // the one that still has free places
};

}  // namespace kq
