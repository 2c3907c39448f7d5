#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kq {

/// What a real-time controller says of itself.
struct HRTCLimits {
    uint32_t maxWords = 0;       ///< of one program
    uint64_t waitClocksMax = 0;  ///< of one word
    uint32_t clockFrequency_Hz = 0;
};

/// Builds the instruction words of one program. An emitter throws EkqHRTCCompiler for an operand that its word cannot
/// hold, and when the program outgrows the controller. One user at a time.
class HRTCCompiler {
public:
    explicit HRTCCompiler(const HRTCLimits& limits);

    std::span<const uint32_t> Words() const { return m_words; }
    void Clear() { m_words.clear(); }

    void EmitNop() { EmitWord(Op::Nop, 0); }
    /// No word for less than one clock, and several for more than one word can wait.
    void EmitWaitClocks(uint32_t microseconds);
    void EmitJump(uint32_t address);
    void EmitJumpOnNotZero(int32_t reg, uint32_t address) { EmitConditionalJump(Op::JumpOnNotZero, reg, address); }
    void EmitJumpOnZero(int32_t reg, uint32_t address) { EmitConditionalJump(Op::JumpOnZero, reg, address); }
    void EmitRegisterSet(int32_t reg, uint32_t value) { EmitRegisterOp(Op::RegisterSet, reg, value); }
    void EmitRegisterAdd(int32_t reg, uint32_t value) { EmitRegisterOp(Op::RegisterAdd, reg, value); }
    void EmitRegisterSub(int32_t reg, uint32_t value) { EmitRegisterOp(Op::RegisterSub, reg, value); }

    static constexpr int32_t kLastRegister = 3;
    static constexpr int32_t kLargestValue = 0xFFFFFF;

protected:
    /// The top four bits of a word.
    enum class Op : uint32_t {
        Nop,
        WaitDigitalInputs,
        SetDigitalOutputs,
        WaitClocks,
        RegisterSet,
        RegisterAdd,
        RegisterSub,
        Jump = 8,
        JumpOnNotZero,
        JumpOnZero,
        TriggerLines,
    };

    void EmitWord(Op op, uint32_t operands);

private:
    void EmitConditionalJump(Op op, int32_t reg, uint32_t address);
    void EmitRegisterOp(Op op, int32_t reg, uint32_t value);

    HRTCLimits m_limits;
    std::vector<uint32_t> m_words;
};

/// Bit k of `mask` selects line k, and bit k of `values` is its state.
struct LineStates {
    uint32_t values = 0;
    uint32_t mask = 0;
};

/// Adds the words for the lines of the -P cameras.
class HRTCCompilerRedHERON : public HRTCCompiler {
public:
    using HRTCCompiler::HRTCCompiler;

    void EmitWaitDigitalInputs(LineStates lines) { EmitIOWord(Op::WaitDigitalInputs, lines); }
    void EmitSetDigitalOutputs(LineStates lines) { EmitIOWord(Op::SetDigitalOutputs, lines); }
    void EmitTriggerLines(LineStates lines) { EmitIOWord(Op::TriggerLines, lines); }

private:
    void EmitIOWord(Op op, LineStates lines);
};

}  // namespace kq
