/*
 * Packs each instruction into one 32-bit word, with the opcode in the top four bits and the
 * operands below, and appends it to the program's list. Operands are checked before they are
 * shifted, because an oversized one would spill into a neighbouring field. EmitWord() then
 * enforces the device's size limit. A throw leaves the words emitted so far in the list, so a new
 * compilation has to begin with Clear().
 */
#include "redheron/p/HRTCCompiler.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/Strings.h"

namespace kq {
namespace {

constexpr int kOpShift = 28;
constexpr int kRegisterShift = 24;
constexpr int kConditionalAddressShift = 16;
constexpr int kLineMaskShift = 12;

constexpr uint64_t kLargestClockCount = 0x0FFFFFFF;
constexpr uint32_t kLargestConditionalAddress = 0xFF;
constexpr uint32_t kAllLines = 0xFFF;

void CheckRegisterOperands(int32_t reg, uint32_t value) {
    if (value > HRTCCompiler::kLargestValue) {
        throw EkqHRTCCompiler("Register value too large");
    }
    if (reg < 0 || reg > HRTCCompiler::kLastRegister) {
        throw EkqHRTCCompiler("Invalid register");
    }
}

void CheckJumpAddress(uint32_t address, uint32_t largest) {
    if (address > largest) {
        throw EkqHRTCCompiler("Jump address value too large");
    }
}

}  // namespace

HRTCCompiler::HRTCCompiler(const HRTCLimits& limits) : m_limits(limits) {
    // Keeps every part that EmitWaitClocks() cuts within the 28 bits below the opcode.
    m_limits.waitClocksMax = std::min(limits.waitClocksMax, kLargestClockCount);
}

void HRTCCompiler::EmitWord(Op op, uint32_t operands) {
    if (m_words.size() >= m_limits.maxWords) {
        throw EkqHRTCCompiler(
            FormatString("The program needs more than the %u instructions that the device holds", m_limits.maxWords));
    }
    m_words.push_back(static_cast<uint32_t>(op) << kOpShift | operands);
}

void HRTCCompiler::EmitWaitClocks(uint32_t microseconds) {
    const double clocksPerMicrosecond = m_limits.clockFrequency_Hz / 1e6;
    // The fraction is dropped: at 62.5 MHz, 1 microsecond gives 62 clocks.
    auto clocks = static_cast<uint64_t>(microseconds * clocksPerMicrosecond);
    // With a maximum of 0 the loop below would subtract nothing and never end.
    if (clocks != 0 && m_limits.waitClocksMax == 0) {
        throw EkqHRTCCompiler("The device cannot wait(HRTCWaitClocksMax is 0)");
    }
    // With a maximum of 100, 250 clocks become three words of 100, 100 and 50.
    while (clocks != 0) {
        const uint64_t part = std::min(clocks, m_limits.waitClocksMax);
        EmitWord(Op::WaitClocks, static_cast<uint32_t>(part));
        clocks -= part;
    }
}

void HRTCCompiler::EmitJump(uint32_t address) {
    CheckJumpAddress(address, kLargestValue);
    EmitWord(Op::Jump, address);
}

void HRTCCompiler::EmitConditionalJump(Op op, int32_t reg, uint32_t address) {
    CheckRegisterOperands(reg, address);
    CheckJumpAddress(address, kLargestConditionalAddress);
    // JumpOnZero with register 2 and address 5 gives 0xA2050000.
    EmitWord(op, reg << kRegisterShift | address << kConditionalAddressShift);
}

void HRTCCompiler::EmitRegisterOp(Op op, int32_t reg, uint32_t value) {
    CheckRegisterOperands(reg, value);
    EmitWord(op, reg << kRegisterShift | value);
}

void HRTCCompilerRedHERON::EmitIOWord(Op op, LineStates lines) {
    if (lines.values > kAllLines || lines.mask > kAllLines) {
        throw EkqHRTCCompiler("Invalid parameter");
    }
    EmitWord(op, lines.mask << kLineMaskShift | lines.values);
}

}  // namespace kq
