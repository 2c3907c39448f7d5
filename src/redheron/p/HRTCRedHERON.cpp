/*
 * Turns the steps that a client has edited into instruction words for the controller.
 * CompileProg() empties the program's own compiler and passes the steps in order to CompileStep(),
 * which reads the operands an opcode needs and calls the matching emitter. Line vectors become bit
 * masks and jump targets are checked on the way. A faulty operand throws through all of this to
 * the caller of CompileProg(). The register instructions also need template entries and captions,
 * which the two overrides for the step lists supply.
 */
#include "redheron/p/HRTCRedHERON.h"

#include "foundation/Bits.h"

namespace kq {
namespace {

using Step = HRTCStepEntry;
using Op = THRTCOpCode;

constexpr Choice kOpCodes[] = {{"JumpOnZero", Op::JumpOnZero},
                               {"JumpOnNotZero", Op::JumpOnNotZero},
                               {"RegisterSet", Op::RegisterSet},
                               {"RegisterAdd", Op::RegisterAdd},
                               {"RegisterSub", Op::RegisterSub}};

// The upper limits are the compiler's own constants, so the range offered to a client matches what
// CheckRegisterOperands() accepts.
constexpr struct {
    const char* name;
    Step position;
    int32_t max;
} kRegisterOperands[] = {{"ControllerRegister", Step::ControllerRegister, HRTCCompiler::kLastRegister},
                         {"RegisterValue", Step::RegisterValue, HRTCCompiler::kLargestValue}};

/// Value k of the vector stands for the line `firstLine + k * distance`.
LineStates BuildMasks(ComponentRef vector, uint32_t firstLine = 0, uint32_t distance = 1) {
    LineStates lines;
    for (int index = 0; index < vector.GetValueCount(); ++index) {
        const auto state = vector.ReadEnum<HRTCLineState>(index);
        // Ignore and Keep leave the line out of both masks, so that the word does not select it.
        if (state == HRTCLineState::Off || state == HRTCLineState::On) {
            const uint32_t bit = BitMask(firstLine + index * distance);
            lines.mask |= bit;
            lines.values |= state == HRTCLineState::On ? bit : 0;
        }
    }
    return lines;
}

/// The number of a step goes into the word as it is, though an earlier step may have given no word or several. Stored
/// programs allow for that.
uint32_t JumpAddressOf(ComponentRef step, uint32_t stepCount) {
    const auto address = static_cast<uint32_t>(step.ChildAt(Step::Address).ReadInt());
    // Steps count from 0, so a program of 5 steps accepts 0 to 4. A negative entry has become a
    // huge unsigned number and is refused here too.
    if (address >= stepCount) {
        throw EkqHRTCCompiler(FormatString("Illegal Jump Addr %u in Step%d", address, step.Position()));
    }
    return address;
}

}  // namespace

void HRTCRedHERON::RegisterDeviceOpCodes(ComponentRef stepTemplate, ComponentRef opCode) {
    AddChoices(opCode, kOpCodes);
    for (const auto& [name, position, max] : kRegisterOperands) {
        AddInt(stepTemplate, {.name = name, .position = position, .min = 0, .max = max, .step = 1, .value = 0});
    }
}

void HRTCRedHERON::DescribeDeviceStep(ComponentRef step, Op op, StepView& view) const {
    // Builds a complete view, which replaces the one passed in instead of adding to it.
    const auto registerAnd = [step](Step operand, const char* label) -> StepView {
        return {{Step::ControllerRegister, operand},
                ",[Register: " + TextOf(step, Step::ControllerRegister) + label + TextOf(step, operand) + "]"};
    };
    // The range tests here and below depend on the order of THRTCOpCode: an opcode inserted
    // between these would be described like them.
    if (op >= Op::TriggerSet && op <= Op::ExposeReset) {
        // The heads go in front of the last character, the closing bracket, so "[3]" becomes "[3,
        // [...]]". Empty parameters need the 0, since size() - 1 would wrap around.
        const size_t insideBrackets = view.parameters.empty() ? 0 : view.parameters.size() - 1;
        view.parameters.insert(insideBrackets, ", [" + TextOf(step, Step::SensorHeads) + "]");
        view.operands.push_back(Step::SensorHeads);
    } else if (op == Op::JumpOnZero || op == Op::JumpOnNotZero) {
        view = registerAnd(Step::Address, ", Address: ");
    } else if (op >= Op::RegisterSet && op <= Op::RegisterSub) {
        view = registerAnd(Step::RegisterValue, ", Value: ");
    }
}

std::span<const uint32_t> HRTCRedHERON::CompileProg(ComponentRef program, uint32_t stepCount) {
    // Each program has its own compiler, so the words answered for one program survive the
    // compilation of another.
    HRTCCompilerRedHERON& compiler = m_compilers.at(program.Position());
    compiler.Clear();
    const std::vector<ComponentRef> steps = program.ChildAt(HRTCProgramEntry::Steps).Children();
    // The step list may be shorter than stepCount, and first() must not be asked for more elements
    // than the span has.
    for (const ComponentRef step : std::span(steps).first(std::min<size_t>(steps.size(), stepCount))) {
        CompileStep(step, stepCount, compiler);
    }
    // Reached only when no step has thrown, so a failed compilation does not report success.
    program.ChildAt(HRTCProgramEntry::ProgramState)
        .WriteString(FormatString("Successfully compiled %u program steps", stepCount));
    return compiler.Words();
}

void HRTCRedHERON::CompileStep(ComponentRef step, uint32_t stepCount, HRTCCompilerRedHERON& compiler) const {
    const auto read = [step](Step entry) { return step.ChildAt(entry).ReadInt(); };
    switch (static_cast<Op>(read(Step::OpCode))) {
    case Op::Nop:
        return compiler.EmitNop();
    case Op::SetDigout:
        return compiler.EmitSetDigitalOutputs(BuildMasks(step.ChildAt(Step::DigitalOutputs)));
    case Op::WaitDigin:
        return compiler.EmitWaitDigitalInputs(BuildMasks(step.ChildAt(Step::DigitalInputs)));
    case Op::WaitClocks:
        return compiler.EmitWaitClocks(read(Step::Clocks));
    case Op::Jump:
        return compiler.EmitJump(JumpAddressOf(step, stepCount));
    case Op::TriggerSet:
    case Op::TriggerReset:
        return CompileTrigger(step, compiler);
    case Op::JumpOnZero:
        return compiler.EmitJumpOnZero(read(Step::ControllerRegister), JumpAddressOf(step, stepCount));
    case Op::JumpOnNotZero:
        return compiler.EmitJumpOnNotZero(read(Step::ControllerRegister), JumpAddressOf(step, stepCount));
    case Op::RegisterSet:
        return compiler.EmitRegisterSet(read(Step::ControllerRegister), read(Step::RegisterValue));
    case Op::RegisterAdd:
        return compiler.EmitRegisterAdd(read(Step::ControllerRegister), read(Step::RegisterValue));
    case Op::RegisterSub:
        return compiler.EmitRegisterSub(read(Step::ControllerRegister), read(Step::RegisterValue));
    default:
        // An opcode without a case is logged and gives no word, and compilation goes on with the
        // next step.
        Logger().logError("%s: Unsupported opcode %d\n", "kq::HRTCRedHERON::CompileProg", read(Step::OpCode));
    }
}

/// "SensorHeads" alone says what is set and what is reset. Early controllers have their trigger lines among the
/// digital outputs.
void HRTCRedHERON::CompileTrigger(ComponentRef step, HRTCCompilerRedHERON& compiler) const {
    constexpr uint32_t kFirstVersionWithTriggerLines = 0x1000004;
    constexpr uint32_t kFirstTriggerOutput = 8;
    constexpr uint32_t kLinesPerHead = 2;
    const ComponentRef heads = step.ChildAt(Step::SensorHeads);
    if (m_version >= kFirstVersionWithTriggerLines) {
        compiler.EmitTriggerLines(BuildMasks(heads, 0, kLinesPerHead));
    } else {
        compiler.EmitSetDigitalOutputs(BuildMasks(heads, kFirstTriggerOutput, kLinesPerHead));
    }
}

}  // namespace kq
