// CRedHERONFunc: the digital lines. They belong to no setting, so a change goes to the camera at once.

#include "gige/Failures.h"
#include "redheron/RedHERONFunc.h"

namespace kq {
namespace {

// Presents the camera's input and output lines as pins and carries values between them and the
// camera. Each pin stores a pointer to its line description in m_lines, which LineOf reads back.
// Reading inputs and changing outputs both move the camera's one line selector, so both hold
// m_lineLock. The lists must be created first, then the pins, and then the outputs handler, which
// reaches just the pins that exist at that time.
constexpr const char* kOutputsChanged = "kq::CRedHERONFunc::OnDigitalOutputsChanged";

// The choices that each output pin starts with. SourceFor knows further modes that are not listed
// here.
constexpr Choice kOutputModes[] = {{"Manual", OutputMode::Manual}, {"ExposureActive", OutputMode::ExposureActive}};
/// The value of LineSource for the sensor's vertical sync, whatever the camera calls it.
constexpr int64_t kInternalVDSource = 3;

// Finds the entry of LineSource that makes a line behave as the mode asks. Nothing comes back for
// a number that is none of the modes below.
std::optional<int64_t> SourceFor(OutputMode mode, const IOLineInfo& line) {
    switch (mode) {
    case OutputMode::Manual:
        // Without a user output to drive the line, manual mode falls back to the source that
        // stands for off.
        return line.userOutputSource != kNoEntry ? line.userOutputSource : line.offSource;
    case OutputMode::ExposureActive:
        return line.exposureActiveSource;
    case OutputMode::InternalVD:
        return kInternalVDSource;
    case OutputMode::ExposureAndAcquisitionActive:
        return line.exposureAndAcquisitionActiveSource;
    case OutputMode::TemperatureOutOfRange:
        return line.temperatureSource;
    }
    return std::nullopt;
}

}  // namespace

// Has to run before pins are added, since both pin methods append to the lists made here.
ComponentRef CRedHERONFunc::CreateIOLists() {
    const ComponentRef list = Driver().CreateIOSubSystemList();
    m_digitalOutputs = AddList(list, {.name = "DigitalOutputs", .position = IOSubSystemEntry::DigitalOutputs});
    m_digitalInputs = AddList(list, {.name = "DigitalInputs", .position = IOSubSystemEntry::DigitalInputs});
    return list;
}

ComponentRef CRedHERONFunc::AddInputPin(const IOLineInfo& line) {
    // The number is the count of inputs so far, so the first pin is GP-IN0. The pin keeps the
    // address of its entry in m_lines, which must not move while the pin is in use.
    return AddEnum(m_digitalInputs, {.name = FormatString("GP-IN%d", m_digitalInputs.GetEntryCount()),
                                     .flags = ComponentFlag::ReadOnlyFixed,
                                     .choices = kOffOn})
        .SetUserData(&m_lines.emplace_back(line));
}

// An output is a list of its own with mode and state inside, whereas an input is a single value.
ComponentRef CRedHERONFunc::AddOutputPin(const IOLineInfo& line, bool modeWritable, bool stateWritable) {
    const ComponentRef pin =
        AddList(m_digitalOutputs, {.name = FormatString("GP-OUT%d", m_digitalOutputs.GetEntryCount())})
            .SetUserData(&m_lines.emplace_back(line));
    AddEnum(pin, {.name = "Mode",
                  .position = OutputPinEntry::Mode,
                  .flags = AccessFlags(modeWritable),
                  .choices = kOutputModes,
                  .value = OutputMode::Manual});
    AddEnum(pin, {.name = "State",
                  .position = OutputPinEntry::State,
                  .flags = AccessFlags(stateWritable),
                  .choices = kOffOn,
                  .value = 0});
    SetTreeVisibility(pin, Visibility::Expert);
    return pin;
}

// Added separately, for lines that can be inverted; UpdateOutputPin copes with pins that lack it.
void CRedHERONFunc::AddInverter(ComponentRef outputPin) {
    AddEnum(outputPin, {.name = "Inverter",
                        .position = OutputPinEntry::Inverter,
                        .choices = kOffOn,
                        .value = 0,
                        .visibility = Visibility::Expert});
}

void CRedHERONFunc::AddDescribedPins(bool writable) {
    for (size_t index = 0; index < m_io.lineNames.size(); ++index) {
        IOLineInfo line;
        // The last argument is the number that the next output pin will get. Inputs and outputs
        // count separately: lines out, in, out become GP-OUT0, GP-IN0 and GP-OUT1.
        m_io.DescribeIOLine(index, 0, line, m_digitalOutputs.GetEntryCount());
        if (line.kind == LineKind::Input) {
            // Inputs are tied to the callback object at once. Outputs get their handler later,
            // from AttachOutputsHandler.
            AddInputPin(line).AttachCallbackObject(GetCallbackHandle());
        } else if (line.kind == LineKind::Output) {
            AddOutputPin(line, writable, writable);
        }
    }
}

const IOLineInfo& CRedHERONFunc::LineOf(ComponentRef pin) {
    // The cast is unchecked, so the pin must come from AddInputPin or AddOutputPin.
    return *static_cast<const IOLineInfo*>(pin.GetComponentUserData());
}

void CRedHERONFunc::AttachOutputsHandler(const char* methodName) {
    // Passing the list itself takes the path for all pins, which brings the camera in line with
    // the properties before any change is reported.
    OnDigitalOutputsChanged(m_digitalOutputs);
    AttachToEachOutput(
        AddMethod<&CRedHERONFunc::OnDigitalOutputsChanged>(Driver().Templates().callbacks, *this, {methodName}));
}

void CRedHERONFunc::AttachToEachOutput(ComponentRef method) const {
    for (const ComponentRef pin : m_digitalOutputs.Children()) {
        pin.AttachCallback(method);
    }
}

int CRedHERONFunc::OnDigitalInputsRead() {
    constexpr const char* kFunction = "kq::CRedHERONFunc::OnDigitalInputsRead";
    try {
        // Held across the loop: the status belongs to the line selected just before, and an output
        // change in between would move the selector.
        const CLockScope lock(m_lineLock);
        // Comes before the loop, so that the states read below are fresh.
        ExecuteBriefCommand(m_io.lineUpdate);
        for (const ComponentRef pin : m_digitalInputs.Children()) {
            SetTextIfWritable(m_io.lineSelector, LineOf(pin).name);
            pin.WriteInt(m_io.lineStatus->GetValue());
        }
        return errNone;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
        return errInternalError;
    } catch (const Ekq&) {
        return LogCurrentFailure(Logger(), kFunction, {"Failed to update input pins(", ")."});
    }
}

int CRedHERONFunc::OnDigitalOutputsChanged(ComponentRef changed) {
    // A locked section is no error: nothing is written, and success is reported.
    if (IsDigitalIOSectionLocked()) {
        return errNone;
    }
    const CLockScope lock(m_lineLock);
    // A direct child of the outputs list is a single pin; anything else updates them all.
    if (changed.GetParent().Handle() == m_digitalOutputs.Handle()) {
        return UpdateOutputPinAndAnswer(changed);
    }
    int result = errNone;  // the first pin that the camera refused; the others are set all the same
    for (const ComponentRef pin : m_digitalOutputs.Children()) {
        const int failure = UpdateOutputPinAndAnswer(pin);
        result = result != errNone ? result : failure;
    }
    return result;
}

// Turns each exception into an error code, so that the loop over all pins can go on after a
// failure.
int CRedHERONFunc::UpdateOutputPinAndAnswer(ComponentRef pin) const try {
    UpdateOutputPin(pin);
    return errNone;
} catch (...) {
    const std::string text = "Failed to update output pin " + pin.GetName() + "(";
    return LogCurrentFailure(Logger(), kOutputsChanged, {text.c_str(), ")."});
}

void CRedHERONFunc::UpdateOutputPin(ComponentRef pin) const {
    const auto mode = pin.ChildAt(OutputPinEntry::Mode).ReadEnum<OutputMode>();
    const bool manual = mode == OutputMode::Manual;
    // State has a meaning in manual mode and the inverter in the other modes, so one is shown
    // where the other is hidden.
    const ComponentRef state = pin.ChildAt(OutputPinEntry::State).SetVisible(manual);
    const ComponentRef inverter = pin.ChildAt(OutputPinEntry::Inverter);
    ShowIfPresent(inverter, !manual);

    const IOLineInfo& line = LineOf(pin);
    NodeWrites writes;
    // Must be the first write, since the source and the inverter apply to the selected line.
    writes.SetTextIfWritable(m_io.lineSelector, line.name);
    const std::optional<int64_t> source = SourceFor(mode, line);
    if (!source) {
        Logger().logError("%s: Unhandled output pin mode(%d).\n", kOutputsChanged, static_cast<int>(mode));
        // For an unknown mode the selector write is kept and the source left alone. The error is
        // logged, but the caller still gets errNone.
        writes.Keep();
        return;
    }
    writes.SetEntryIfKnown(m_io.lineSource, *source);
    if (manual) {
        // The value below applies to the selected user output, so the selector has to be set
        // before it.
        writes.SetEntryIfKnown(m_io.userOutputSelector, line.userOutputSelector);
        writes.SetIfWritable(m_io.userOutputValue, state.ReadBool());
    } else if (inverter) {
        writes.SetIfWritable(m_io.lineInverter, inverter.ReadBool());
    }
    // Reached when no write has thrown; an exception leaves the function without this call.
    writes.Keep();
}

}  // namespace kq
