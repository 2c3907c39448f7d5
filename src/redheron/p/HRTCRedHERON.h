#pragma once

#include "redheron/p/HRTC.h"
#include "redheron/p/HRTCCompiler.h"

namespace kq {

/// The real-time controller of the -P cameras, which also has four registers and conditional jumps.
class HRTCRedHERON final : public HRTC {
public:
    /// `version` has a byte for each of its four numbers.
    HRTCRedHERON(uint32_t programCount, const HRTCLimits& limits, uint32_t version)
        : m_compilers(programCount, HRTCCompilerRedHERON(limits)),
          m_maxProgramSize(limits.maxWords),
          m_version(version) {}

private:
    uint32_t GetProgramCount() const override { return static_cast<uint32_t>(m_compilers.size()); }
    uint32_t GetMaxProgramSize() const override { return m_maxProgramSize; }
    void RegisterDeviceOpCodes(ComponentRef stepTemplate, ComponentRef opCode) override;
    void DescribeDeviceStep(ComponentRef step, THRTCOpCode op, StepView& view) const override;
    std::span<const uint32_t> CompileProg(ComponentRef program, uint32_t stepCount) override;

    void CompileStep(ComponentRef step, uint32_t stepCount, HRTCCompilerRedHERON& compiler) const;
    void CompileTrigger(ComponentRef step, HRTCCompilerRedHERON& compiler) const;

    std::vector<HRTCCompilerRedHERON> m_compilers;  // by program
    const uint32_t m_maxProgramSize;
    const uint32_t m_version;
};

}  // namespace kq
