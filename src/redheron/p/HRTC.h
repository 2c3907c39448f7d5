#pragma once

#include <functional>
#include <span>
#include <vector>

#include "foundation/Handlers.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/Sync.h"

namespace kq {

enum class THRTCMode { Stop, Run, RunRestart };

enum class THRTCOpCode {
    Nop,
    SetDigout,
    WaitDigin,
    WaitClocks,
    Jump,
    TriggerSet,
    TriggerReset,
    ExposeSet,
    ExposeReset,
    FrameNrReset,
    // Those that a variant may offer.
    JumpOnZero,
    JumpOnNotZero,
    RegisterSet,
    RegisterAdd,
    RegisterSub,
};

/// One value of a step's "DigitalInputs", which may be ignored, or of its other vectors, which may be kept.
enum class HRTCLineState { Off, On, Ignore, Keep };

enum class HRTCProgramEntry { ProgramSize, Steps, Mode, ProgramState, Filename, Load, Save };

enum class HRTCStepEntry {
    OpCode,
    Clocks,
    DigitalInputs,
    DigitalOutputs,
    Address,
    FrameID,
    SensorHeads,
    // Those that a variant may add.
    ControllerRegister,
    RegisterValue,
};

/// The programs of a camera's hardware real-time controller, as lists in which a client edits them step by step. A
/// program that leaves the mode "Stop" is compiled, written and switched on; whatever fails puts it back, with the
/// reason in "ProgramState".
///
/// Everything runs on the thread of the client that made a change. m_lock keeps those apart, and is held while the
/// variant compiles and while the owner's callbacks run; a load takes it under the property library's global lock.
class HRTC {
public:
    struct Setup {
        const LogMsgWriter* logger = nullptr;
        /// These two throw an Ekq when the camera has not taken it.
        std::function<void(uint32_t program, std::span<const uint32_t> words)> writeProgram;
        std::function<void(uint32_t program, bool on)> setProgramMode;
        ComponentRef deviceState;
        ComponentRef templates;
        ComponentRef callbacks;
        ComponentRef parent;  ///< of the controller's list
        IntOrEnum position = InsertPosition::Append;
        size_t digitalInputs = 0;
        size_t digitalOutputs = 0;
        size_t sensorHeads = 1;
    };

    virtual ~HRTC() = default;

    /// Builds the lists, which stay when the object goes. Throws an Ekq.
    void Init(Setup setup);
    /// Applies each program's mode as if it had just left "Stop".
    void ReapplyAllPrograms();

    const LogMsgWriter& Logger() const { return *m_setup.logger; }

protected:
    /// What a client sees of a step.
    struct StepView {
        std::vector<HRTCStepEntry> operands;  ///< the entries that are visible beside "OpCode"
        std::string parameters;               ///< what follows the instruction's name in the caption
    };

    virtual uint32_t GetProgramCount() const = 0;
    virtual uint32_t GetMaxProgramSize() const = 0;
    virtual uint32_t GetDefaultProgramSize() const { return 5; }
    virtual void RegisterDeviceOpCodes(ComponentRef /*stepTemplate*/, ComponentRef /*opCode*/) {}
    /// Amends what is common to all controllers.
    virtual void DescribeDeviceStep(ComponentRef /*step*/, THRTCOpCode /*op*/, StepView& /*view*/) const {}
    /// Answers the words, which last until the program is compiled again. Throws for a faulty program.
    virtual std::span<const uint32_t> CompileProg(ComponentRef program, uint32_t stepCount) = 0;

    /// All values of the entry, with commas between them.
    static std::string TextOf(ComponentRef step, HRTCStepEntry entry);

private:
    ComponentRef CreateProgramTemplate(ComponentRef handler);
    void CreateStepTemplate(ComponentRef handler);

    int UpdateProg(ComponentRef changed);
    void ResizeProgram(ComponentRef program) const;
    void StartProgram(ComponentRef program);
    void StopProgram(ComponentRef program);

    int UpdateProgStep(ComponentRef changed);
    THRTCMode InterruptProgram(ComponentRef steps, THRTCOpCode op) const;
    StepView DescribeStep(ComponentRef step, THRTCOpCode op) const;

    int Load(const MethodCall& call) const;
    int Save(const MethodCall& call) const;
    int ReportFileResult(const MethodCall& call, const char* function, int result, const std::string& text) const;

    // Fixed by Init().
    Setup m_setup;
    ComponentRef m_controller;
    ComponentRef m_stepTemplate;
    bool m_isInitialised = false;

    CCriticalSection m_lock;      // the handlers change their own lists, and so run within each other
    std::vector<bool> m_running;  // by program
};

}  // namespace kq
