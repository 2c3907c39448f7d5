// CRedHERONPFunc: "IOSubSystem", with the digital lines and the real-time controller that works on them.

#include <cinttypes>

#include "gige/Failures.h"
#include "os/ByteCursor.h"
#include "redheron/p/HRTCRedHERON.h"
#include "redheron/p/RedHERONPFunc.h"

namespace kq {
namespace {

// The device's figure decides how many compilers are created, so it is bounded first. Programs
// count from 0, which makes 255 the highest selector accepted.
constexpr int64_t kMostPrograms = 256;
constexpr int64_t kMostSteps = 0x7FFF;  // each is a list in one list

// The range is checked before the cast, which would otherwise cut 0x100000005 down to 5 without
// notice. `max` is itself still acceptable.
uint32_t CheckedNumber(const char* name, int64_t value, int64_t max) {
    if (value < 0 || value > max) {
        throw EInternalError(FormatString("The device reports an invalid %s(%" PRId64 ")", name, value));
    }
    return static_cast<uint32_t>(value);
}

uint32_t ReadProgramSizeMax(const IONodes& io) {
    return CheckedNumber("HRTCProgramSizeMax", io.hrtcProgramSizeMax->GetValue(), kMostSteps);
}

/// For a catch block: logs, and passes the failure on as the text for "ProgramState".
[[noreturn]] void ReportHRTCFailure(const LogMsgWriter& logger, const char* function, const std::string& text) {
    // Both calls work on the exception being handled, so this has to run inside a catch block. The
    // new Ekq carries the code that the logging call answers, and its text puts the failed action
    // in front of the reason.
    const int code = LogCurrentFailure(logger, function, kExceptionOccurred);
    throw Ekq(text + ": " + CurrentException().Message(), code);
}

}  // namespace

// The handler belongs to the whole function: a failure is logged and goes no further, so the
// caller carries on with whatever had been created by then.
void CRedHERONPFunc::CreateIOSubSystem() try {
    const IONodes& io = IO();
    if (io.lineSelector && io.lineMode && io.lineStatus && io.lineSource && io.lineFormat && io.userOutputSelector &&
        io.userOutputValue && io.lineUpdate) {
        // The lists come first, because the controller is placed in this one and takes its line
        // counts from the pin lists.
        const ComponentRef list = CreateDigitalIOLists();
        if (HasHRTC()) {
            CreateHRTC(list);
        }
    }
} catch (...) {
    LogCurrentFailure(Logger(), kConstructor, kExceptionOccurred);
}

/// The outputs stay as they are until a client changes one: a program may be driving them.
ComponentRef CRedHERONPFunc::CreateDigitalIOLists() {
    const ComponentRef callbacks = Driver().Templates().callbacks;
    const ComponentRef list = CreateIOLists();
    AddDescribedPins(/*writable=*/!IsDigitalIOSectionLocked());
    // The handle is kept because the change handler reads the new value through it. It stays empty
    // when the camera has no threshold node, and then no callback is attached.
    m_hDigitalInputThreshold = RegisterDigitalInputThresholdFeature(list);
    DigitalOutputs().SetVisibility(Visibility::Expert);
    AttachToEachOutput(AddMethod<&CRedHERONPFunc::OnDigitalOutputsChanged>(callbacks, *this,
                                                                           {"RedHERONPDigitalOutputsChangedStub@i"}));
    if (m_hDigitalInputThreshold) {
        m_hDigitalInputThreshold.AttachCallback(AddMethod<&CRedHERONPFunc::OnDigitalInputThresholdChanged>(
            callbacks, *this, {"RedHERONPDigitalInputThresholdChangedStub@i"}));
    }
    return list;
}

ComponentRef CRedHERONPFunc::RegisterDigitalInputThresholdFeature(ComponentRef list) const {
    constexpr const char* kName = "DigitalInputThreshold_mV";
    constexpr int32_t kDefault_mV = 2500;
    const GenApi::CIntegerPtr& node = IO().lineThreshold;
    if (!node) {
        WarnUnsupported("kq::CRedHERONPFunc::RegisterDigitalInputThresholdFeature", kName);
        return {};
    }
    const int32_t min = ToInt32(node->GetMin());
    const int32_t max = ToInt32(node->GetMax());
    // The starting value is the default drawn into the node's range, not the camera's present
    // setting: with a range of 500 to 2000 it is 2000.
    const ComponentRef property = AddInt(list, {.name = kName,
                                                .position = IOSubSystemEntry::DigitalInputThreshold,
                                                .flags = AccessFlags(GenApi::IsWritable(node)),
                                                .min = min,
                                                .max = max,
                                                .value = Limited(kDefault_mV, min, max)});
    GenICamAdapter::SetFeatureDocumentation(property, node);
    return property;
}

// Failures leave as return codes, not as exceptions. A GenICam exception is logged and ends in
// errOperationFailed at the bottom, while an Ekq keeps its own code.
int CRedHERONPFunc::OnDigitalInputThresholdChanged(ComponentRef /*changed*/) {
    constexpr const char* kFunction = "kq::CRedHERONPFunc::OnDigitalInputThresholdChanged";
    try {
        SetIfWritable(IO().lineThreshold, m_hDigitalInputThreshold.ReadInt());
        return errNone;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
    } catch (const Ekq& exception) {
        Logger().logError("%s(%s, %d): Failed to update digital input threshold (%s(%d)).\n", kFunction,
                          "kqRedHERONPFunc", __LINE__, exception.what(), exception.Code());
        return exception.Code();  // the camera's own reason reaches the writer
    }
    return errOperationFailed;
}

// CreateHRTC() uses these nodes without testing them again, so it may only run when this holds.
// The version node is not required, and is tested where it is read.
bool CRedHERONPFunc::HasHRTC() const {
    const IONodes& io = IO();
    return io.hrtcSelector && io.hrtcProgramSizeMax && io.hrtcWaitClocksMax && io.hrtcClockFrequency && io.hrtcActive &&
           io.hrtcProgram;
}

void CRedHERONPFunc::CreateHRTC(ComponentRef ioSubSystem) {
    const IONodes& io = IO();
    // A controller without a version node counts as version 0, which makes
    // HRTCRedHERON::CompileTrigger() use the digital outputs for triggers.
    const auto version = static_cast<uint32_t>(io.hrtcVersion ? io.hrtcVersion->GetValue() : 0);
    if (version != 0) {
        // Byte 3 is the most significant, so 0x01000004 is logged as 1.0.0.4.
        const auto byte = [version](int index) { return static_cast<uint8_t>(version >> index * 8); };
        Logger().logInfo("%s: HRTC version %d.%d.%d.%d detected.\n", kConstructor, byte(3), byte(2), byte(1), byte(0));
    }
    // The selector counts from 0: a maximum of 3 means four programs, hence the + 1 below.
    const uint32_t lastProgram = CheckedNumber("HRTCSelector", io.hrtcSelector->GetMax(), kMostPrograms - 1);
    const HRTCLimits limits{.maxWords = ReadProgramSizeMax(io),
                            .waitClocksMax = static_cast<uint64_t>(io.hrtcWaitClocksMax->GetValue()),
                            .clockFrequency_Hz = static_cast<uint32_t>(io.hrtcClockFrequency->GetValue())};
    m_pHRTC = std::make_unique<HRTCRedHERON>(lastProgram + 1, limits, version);
    // The two bound callbacks hold a plain `this`, so the controller must not call them once this
    // object is gone.
    m_pHRTC->Init({.logger = &Logger(),
                   .writeProgram = std::bind_front(&CRedHERONPFunc::LoadHRTCProg, this),
                   .setProgramMode = std::bind_front(&CRedHERONPFunc::SetHRTCProgMode, this),
                   .deviceState = Device().Entry(DeviceEntry::State),
                   .templates = Driver().Templates().list,
                   .callbacks = Driver().Templates().callbacks,
                   .parent = ioSubSystem,
                   .position = IOSubSystemEntry::HardwareRealTimeController,
                   .digitalInputs = static_cast<size_t>(DigitalInputs().GetEntryCount()),
                   .digitalOutputs = static_cast<size_t>(DigitalOutputs().GetEntryCount()),
                   .sensorHeads = IsGreyFINCH() ? 2U : 1U});
}

void CRedHERONPFunc::SelectHRTCProg(uint32_t program) const {
    // With a maximum of 0 there is only program 0, and the selector is left unwritten.
    if (IO().hrtcSelector->GetMax() > 0) {
        IO().hrtcSelector->SetValue(program);
    }
}

/// The whole of the program memory is written, so that nothing of a longer program stays behind.
void CRedHERONPFunc::LoadHRTCProg(uint32_t program, std::span<const uint32_t> words) const try {
    // This throw is caught by the function's own handler, so it is logged and gets the same
    // introductory text as a failed write.
    if (IsDigitalIOSectionLocked()) {
        throw Ekq("The digital I/O section is locked", errAccessDenied);
    }
    // The buffer starts out as zeros, and a zero word is a Nop. With room for 64 words, a program
    // of 3 fills 12 of the 256 bytes and the other 244 stay zero.
    std::vector<uint8_t> memory(ReadProgramSizeMax(IO()) * sizeof(uint32_t));
    // Checked before anything is copied or sent, so a program that is too long leaves the device's
    // memory as it was.
    if (words.size_bytes() > memory.size()) {
        throw EInternalError("The program does not fit");
    }
    // Words go out with the most significant byte first: 0xA2050000 becomes A2 05 00 00.
    os::ByteWriter writer(std::span<uint8_t>{memory}, std::endian::big);
    for (const uint32_t word : words) {
        writer.U32(word);
    }
    // The selector has to be set first, since it determines which program the following write
    // reaches.
    SelectHRTCProg(program);
    IO().hrtcProgram->Set(memory.data(), std::ssize(memory));
} catch (...) {
    ReportHRTCFailure(Logger(), "kq::CRedHERONPFunc::LoadHRTCProg", "Failed to write the program to the device");
}

/// A controller that is not ours to switch cannot be started, and is not stopped.
void CRedHERONPFunc::SetHRTCProgMode(uint32_t program, bool on) const try {
    // Starting is attempted even when the node is not writable, so that the refusal raises an
    // exception and the client learns of it. Stopping is skipped silently in that case.
    if (on || GenApi::IsWritable(IO().hrtcActive)) {
        SelectHRTCProg(program);
        IO().hrtcActive->SetValue(on ? 1 : 0);
    }
} catch (...) {
    ReportHRTCFailure(Logger(), "kq::CRedHERONPFunc::SetHRTCProgMode",
                      on ? "Failed to start the program" : "Failed to stop the program");
}

}  // namespace kq
