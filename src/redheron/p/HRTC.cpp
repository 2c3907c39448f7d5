#include "redheron/p/HRTC.h"

#include <algorithm>

#include "driver/device/DeviceBase.h"
#include "gige/Failures.h"

namespace kq {
namespace {

using namespace ComponentFlag;
using Program = HRTCProgramEntry;
using Step = HRTCStepEntry;
using Op = THRTCOpCode;

constexpr const char* kExtension = ".rtp";
constexpr const char* kStepsName = "RTCtrProgram";
constexpr const char* kStopped = "HRTC: Program stopped";
constexpr const char* kUpdateProg = "kq::HRTC::UpdateProg";

constexpr Choice kModes[] = {{"Stop", THRTCMode::Stop}, {"Run", THRTCMode::Run}, {"RunRestart", THRTCMode::RunRestart}};
constexpr Choice kOpCodes[] = {
    {"Nop", Op::Nop},
    {"SetDigout", Op::SetDigout},
    {"WaitDigin", Op::WaitDigin},
    {"WaitClocks", Op::WaitClocks},
    {"Jump", Op::Jump},
    {"TriggerSet", Op::TriggerSet},
    {"TriggerReset", Op::TriggerReset},
    {"ExposeSet", Op::ExposeSet},
    {"ExposeReset", Op::ExposeReset},
    {"FrameNrReset", Op::FrameNrReset},
};
constexpr Choice kInputStates[] = {
    {"Off", HRTCLineState::Off}, {"On", HRTCLineState::On}, {"Ignore", HRTCLineState::Ignore}};
constexpr Choice kOutputStates[] = {
    {"Off", HRTCLineState::Off}, {"On", HRTCLineState::On}, {"Keep", HRTCLineState::Keep}};

/// The instructions with one operand, and what stands around it in the step's caption.
constexpr struct {
    Op op;
    Step operand;
    const char* before;
    const char* after;
} kOperands[] = {
    {Op::SetDigout, Step::DigitalOutputs, ",[", "]"},
    {Op::WaitDigin, Step::DigitalInputs, ",[", "]"},
    {Op::WaitClocks, Step::Clocks, ",", ""},
    {Op::Jump, Step::Address, ",[Address: ", "]"},
    {Op::TriggerSet, Step::FrameID, ",[FrameID: ", "]"},
};

void AddOperand(ComponentRef step, const char* name, Step position, int32_t max, const char* doc) {
    AddInt(step, {.name = name, .position = position, .min = 0, .max = max, .step = 1, .value = 0, .doc = doc});
}

/// Every line starts in the last of the states, which leaves it out.
void AddLines(ComponentRef step, const char* name, Step position, size_t count, std::span<const Choice> states,
              const char* doc) {
    AddEnum(step, {.name = name,
                   .position = position,
                   .flags = ReadWriteFixed | ValueList,
                   .count = count,
                   .choices = states,
                   .value = states.back().value,
                   .doc = doc});
}

int LogStepFailure(const LogMsgWriter& logger, const Ekq& exception) {
    logger.logError("%s: ERROR!!! %s/%d\n", "kq::HRTC::UpdateProgStep", exception.what(), exception.Code());
    return exception.Code();
}

}  // namespace

void HRTC::Init(Setup setup) {
    m_setup = std::move(setup);
    m_running.assign(GetProgramCount(), false);
    if (!m_running.empty()) {
        const ComponentRef program =
            CreateProgramTemplate(AddMethod<&HRTC::UpdateProg>(m_setup.callbacks, *this, {"HRTCUpdateProg@ii"}));
        CreateStepTemplate(AddMethod<&HRTC::UpdateProgStep>(m_setup.callbacks, *this, {"HRTCUpdateProgStep@ii"}));
        m_controller =
            AddList(m_setup.parent,
                    {.name = "HardwareRealTimeController",
                     .position = m_setup.position,
                     .visibility = Visibility::Expert,
                     .doc = "A list containing features to access the 'H'ardware 'R'eal'T'ime 'C'ontroller(s)(HRTC)"});
        for (size_t index = 0; index < m_running.size(); ++index) {
            m_controller.CreateListFrom(program, "HRTCtrl_" + std::to_string(index))
                .ChildAt(Program::ProgramSize)
                .WriteInt(std::min(GetDefaultProgramSize(), GetMaxProgramSize()));
        }
    }
    const CLockScope lock(m_lock);
    m_isInitialised = true;
}

ComponentRef HRTC::CreateProgramTemplate(ComponentRef handler) {
    const ComponentRef program =
        AddList(m_setup.templates, {.name = "RTCtrl", .caption = "HRTC: No Program"}).SetText31(kStepsName);
    AddInt(program, {.name = "ProgramSize",
                     .position = Program::ProgramSize,
                     .flags = ReadWrite,
                     .min = 0,
                     .max = static_cast<int32_t>(GetMaxProgramSize()),
                     .step = 1,
                     .value = 0,
                     .doc = "The size(in program steps) of the HRTC program"})
        .AttachCallback(handler);
    AddList(program, {.name = kStepsName,
                      .position = Program::Steps,
                      .doc = "A list containing features to access and modify the program executed by a 'H'ardware "
                             "'R'eal'T'ime 'C'ontroller(HRTC) engine"});
    AddEnum(program, {.name = "Mode",
                      .position = Program::Mode,
                      .flags = ReadWrite,
                      .choices = kModes,
                      .doc = "The current mode the HRTC program is in"})
        .AttachCallback(handler);
    AddString(program, {.name = "ProgramState",
                        .position = Program::ProgramState,
                        .flags = ReadOnlyFixed,
                        .doc = "The current state of the HRTC program"});
    AddString(program, {.name = "Filename",
                        .position = Program::Filename,
                        .value = std::string("default") + kExtension,
                        .doc = "The name of the file used to load/store HRTC programs from/to"});
    AddMethod<&HRTC::Load>(
        program, *this,
        {.name = "Load@i",
         .position = Program::Load,
         .doc = "Calling this method will load the current HRTC program from a file specified by 'Filename'"});
    AddMethod<&HRTC::Save>(
        program, *this,
        {.name = "Save@i",
         .position = Program::Save,
         .doc = "Calling this method will store the current HRTC program in a file specified by 'Filename'"});
    SetTreeVisibility(program, Visibility::Expert);
    return program;
}

void HRTC::CreateStepTemplate(ComponentRef handler) {
    const ComponentRef step = m_stepTemplate = AddList(
        m_setup.templates, {.name = "RTProgEntry",
                            .doc = "Features in this list represent a single instruction belonging to a HRTC program"});
    const ComponentRef opCode = AddEnum(step, {.name = "OpCode",
                                               .position = Step::OpCode,
                                               .choices = kOpCodes,
                                               .doc = "Defines the HRTC instruction to be executed"});
    AddOperand(step, "Clocks_us", Step::Clocks, INT32_MAX,
               "Defines a time span(in us)(usually associated with a 'Wait' instruction)");
    AddLines(step, "DigitalInputs", Step::DigitalInputs, m_setup.digitalInputs, kInputStates,
             "An integer vector property to configure the digital inputs(usually associated with a 'WaitDigIn' "
             "instruction)");
    AddLines(step, "DigitalOutputs", Step::DigitalOutputs, m_setup.digitalOutputs, kOutputStates,
             "An integer vector property to configure the digital outputs(usually associated with a 'SetDigOut' "
             "instruction)");
    AddOperand(step, "Address", Step::Address, std::max(static_cast<int32_t>(GetMaxProgramSize()) - 1, 0),
               "Defines an address(usually associated with a 'Jump' instruction)");
    AddOperand(step, "FrameID", Step::FrameID, UINT8_MAX,
               "An integer property to define a frame ID to be associated with a frame(usually associated with a "
               "'TriggerSet' instruction)");
    AddLines(step, "SensorHeads", Step::SensorHeads, m_setup.sensorHeads, kOutputStates,
             "An integer vector property to configure the sensor heads(usually associated with a 'Trigger' or "
             "'Exposure' related instruction)(only available for devices with multiple sensor heads)");
    RegisterDeviceOpCodes(step, opCode);
    SetTreeVisibility(step, Visibility::Expert);
    for (const ComponentRef feature : step.Children()) {
        feature.AttachCallback(handler);
    }
}

void HRTC::ReapplyAllPrograms() {
    if (!m_controller.IsValid()) {
        return;
    }
    const CLockScope lock(m_lock);
    m_running.assign(m_running.size(), false);
    for (const ComponentRef program : m_controller.Children()) {
        UpdateProg(program.FirstChild());
    }
}

int HRTC::UpdateProg(ComponentRef changed) try {
    const CLockScope lock(m_lock);
    const ComponentRef program = changed.GetParent();
    if (program.GetSource() == program) {  // the template
        return errNone;
    }
    if (program.Position() >= std::ssize(m_running)) {
        Logger().logError("%s: illegal machine index = %d\n", kUpdateProg, program.Position());
        return errNone;
    }
    ResizeProgram(program);
    const auto mode = program.ChildAt(Program::Mode).ReadEnum<THRTCMode>();
    if (m_setup.deviceState.ReadEnum<DeviceState>() != DeviceState::Present) {
        m_running[program.Position()] = false;
        if (mode != THRTCMode::Stop) {
            program.ChildAt(Program::Mode).WriteInt(THRTCMode::Stop);
        }
    } else if (mode == THRTCMode::Stop) {
        StopProgram(program);
    } else {
        StartProgram(program);
    }
    return errNone;
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR!!! Exception %s/%d.\n", kUpdateProg, exception.what(), exception.Code());
    return exception.Code();
}

void HRTC::ResizeProgram(ComponentRef program) const {
    const int size = program.ChildAt(Program::ProgramSize).ReadInt();
    const ComponentRef steps = program.ChildAt(Program::Steps);
    for (int count = steps.GetEntryCount(); count < size; ++count) {
        steps.CreateListFrom(m_stepTemplate, "Step" + std::to_string(count), InsertPosition::FirstFree);
    }
    for (int count = steps.GetEntryCount(); count > size; --count) {
        steps.FirstChild().LastInList().DeleteList();
    }
}

/// A program that runs already is left as the camera has it.
void HRTC::StartProgram(ComponentRef program) try {
    const int index = program.Position();
    if (!m_running[index]) {
        const std::span<const uint32_t> words = CompileProg(program, program.ChildAt(Program::ProgramSize).ReadInt());
        if (m_isInitialised) {
            m_setup.writeProgram(index, words);
            m_setup.setProgramMode(index, true);
        }
        m_running[index] = true;
    }
    program.SetText25("HRTC: Program running");
} catch (...) {
    const Ekq failure = CurrentException();
    program.ChildAt(Program::Mode).WriteInt(THRTCMode::Stop);
    program.ChildAt(Program::ProgramState).WriteString(failure.Message());
}

/// A stop that the camera refuses fails for its writer, and the write is taken back: the program runs on, as the tree
/// then shows.
void HRTC::StopProgram(ComponentRef program) {
    if (m_isInitialised) {
        m_setup.setProgramMode(program.Position(), false);
    }
    m_running[program.Position()] = false;
    program.SetText25(kStopped);
}

int HRTC::UpdateProgStep(ComponentRef changed) try {
    const CLockScope lock(m_lock);
    const ComponentRef step = changed.GetParent();
    const auto op = step.ChildAt(Step::OpCode).ReadEnum<Op>();
    const THRTCMode earlierMode = InterruptProgram(step.GetParent(), op);
    const StepView view = DescribeStep(step, op);
    step.SetText25("{" + TextOf(step, Step::OpCode) + view.parameters + "}");
    for (const ComponentRef feature : step.Children()) {
        const auto entry = static_cast<Step>(feature.Position());
        feature.SetVisible(entry == Step::OpCode || std::ranges::count(view.operands, entry) != 0);
    }
    if (earlierMode == THRTCMode::RunRestart) {
        step.GetParent().EntryAt(Program::Mode).WriteInt(earlierMode);
    }
    return errNone;
} catch (const Ekq& exception) {
    return LogStepFailure(Logger(), exception);
}

/// Stops the program of these steps, and answers the mode that it was in.
THRTCMode HRTC::InterruptProgram(ComponentRef steps, Op op) const {
    auto earlierMode = THRTCMode::Stop;
    try {
        if (steps.GetName() == kStepsName) {  // else it is the template that has changed
            earlierMode = steps.EntryAt(Program::Mode).ReadEnum<THRTCMode>();
            if (op != Op::Nop && earlierMode == THRTCMode::Stop) {
                steps.GetParent().SetText25(kStopped);
            }
            steps.EntryAt(Program::Mode).WriteInt(THRTCMode::Stop);
        }
    } catch (const Ekq& exception) {
        LogStepFailure(Logger(), exception);
    }
    return earlierMode;
}

HRTC::StepView HRTC::DescribeStep(ComponentRef step, Op op) const {
    StepView view;
    for (const auto& row : kOperands) {
        if (row.op == op) {
            view = {{row.operand}, row.before + TextOf(step, row.operand) + row.after};
        }
    }
    DescribeDeviceStep(step, op, view);
    return view;
}

std::string HRTC::TextOf(ComponentRef step, Step entry) {
    const ComponentRef feature = step.ChildAt(entry);
    return feature.GetValueCount() != 0 ? feature.ReadFormattedString({}, ", ") : std::string();
}

int HRTC::Load(const MethodCall& call) const {
    constexpr const char* kFunction = "kq::HRTC::Load";
    std::string file = "noname";
    try {
        file = call.method.EntryAt(Program::Filename).ReadString();
        if (!EndsWithNoCase(file, kExtension)) {
            return ReportFileResult(call, kFunction, errInputParameterInvalid,
                                    FormatString("Invalid file type! The file must be of type '%s'!", kExtension));
        }
        call.method.GetParent().Load(file, StorageFlag::ExactFileName, StorageScope::Machine);
    } catch (const Ekq& exception) {
        return ReportFileResult(call, kFunction, exception.Code(),
                                "Error while loading RTCProg from " + file + ": " + exception.Message());
    }
    return ReportFileResult(call, kFunction, errNone, "RTCProg from " + file + " successfully loaded");
}

int HRTC::Save(const MethodCall& call) const {
    constexpr const char* kFunction = "kq::HRTC::Save";
    std::string file = "noname";
    try {
        file = call.method.EntryAt(Program::Filename).ReadString();
        if (!EndsWithNoCase(file, kExtension)) {
            file += kExtension;
        }
        call.method.GetParent().Store(file, StorageFlag::ExactFileName, StorageScope::Machine);
    } catch (const Ekq& exception) {
        return ReportFileResult(call, kFunction, exception.Code(),
                                "Error " + exception.Message() + " when save RTCProg to " + file);
    }
    return ReportFileResult(call, kFunction, errNone, "RTCProg to " + file + " successfully saved");
}

int HRTC::ReportFileResult(const MethodCall& call, const char* function, int result, const std::string& text) const {
    try {
        call.method.EntryAt(Program::ProgramState).WriteString(text);
    } catch (const Ekq&) {
        LogCurrentFailure(Logger(), function, kExceptionOccurred);
    }
    return result;
}

}  // namespace kq
