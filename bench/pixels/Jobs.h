#pragma once

#include <span>

#include "bench/pixels/Yardstick.h"
#include "chain/image/FltBase.h"
#include "filters/convert/bayer/BayerConversionParams.h"
#include "filters/correction/CorrectionImage.h"
#include "foundation/LogMsgWriter.h"

namespace kq::bench {

/// What a processing step keeps for its workers.
struct StepState {
    prim::Size imageSize;
    BayerConversionParams bayer;
    CImageLayout2D workLayout{ibpfMono8};
    CorrectionImage correction;
};

struct Job {
    const char* name;
    TBufferPixelFormat input;
    std::function<std::unique_ptr<CFltBase>(StepState&)> makeWorker;
    Counterpart counterpart;
    double limit;  ///< on our time, as a multiple of the counterpart's or, without one, of a copy's
};

std::span<const Job> AllJobs();

/// A job's worker with a frame of noise, run as the processing chain runs it.
class Workbench {
public:
    /// Throws unless the worker really processes the frame.
    Workbench(const Job& job, prim::Size size);

    /// Puts the noise back, which many workers overwrite. It is then as warm in the caches as a frame just received.
    void Refill();
    void RunWorker();
    /// Copies as many bytes as the larger of input and output has.
    void RunCopy();
    /// Empty when there is none.
    const std::function<void()>& CounterpartRun() const { return m_counterpart; }

private:
    const TBufferPixelFormat m_format;
    LogMsgWriter m_logger{"bench"};
    CBufferInstaller m_driver{m_logger};
    CRequestMemory m_request;
    StepState m_step;
    std::unique_ptr<CFltBase> m_worker;
    CImageLayout2D m_input;
    std::vector<std::uint8_t> m_noise;
    std::vector<std::uint8_t> m_copySource;
    std::vector<std::uint8_t> m_copyTarget;
    std::function<void()> m_counterpart;
};

}  // namespace kq::bench
