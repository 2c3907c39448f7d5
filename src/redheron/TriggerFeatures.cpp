// CRedHERONFunc: triggers. "TriggerControls" has a list for each of the camera's triggers, and only its values reach
// the camera; the simple properties are a second way of filling the list "FrameStart".

#include "gige/Failures.h"
#include "redheron/RedHERONFunc.h"

namespace kq {
namespace {

using GenApi::IsWritable;
using Entry = TriggerControlEntry;

constexpr const char* kFrameStart = "FrameStart";
constexpr Choice kStandardInterface[] = {{"Standard", ctiStandard}};
constexpr Choice kTriggerInputs[] = {{"GP-IN0", 0}, {"GP-IN1", 1}};

constexpr struct {
    std::string_view activation;
    Choice mode;
} kModesByActivation[] = {
    {"RisingEdge", {"OnRisingEdge", ctmOnRisingEdge}}, {"FallingEdge", {"OnFallingEdge", ctmOnFallingEdge}},
    {"LevelHigh", {"OnHighLevel", ctmOnHighLevel}},    {"LevelLow", {"OnLowLevel", ctmOnLowLevel}},
    {"AnyEdge", {"OnAnyEdge", ctmOnAnyEdge}},
};

/// The preferred text where the property has it, else its value.
void SetDefault(ComponentRef property, const char* preferred) {
    property.WriteString(property.IsStringValueAcceptable(preferred) ? preferred : property.ReadAsString(),
                         ValueIndex::Default);
}

/// A camera offers the activations of a line only while the source is one.
void SelectFirstLine(ComponentRef source, GenApi::IEnumeration& node) {
    for (const auto& [name, value] : source.ReadDict()) {
        try {
            if (name.starts_with("Line")) {
                node.FromString(name);
                return;
            }
        } catch (const GenICam::GenericException&) {  // this trigger cannot use that line
        }
    }
}

}  // namespace

ComponentRef CRedHERONFunc::RegisterTriggerFeatures(ComponentRef camera, bool modesFromActivation, bool markDefault) {
    const ComponentRef interface = AddEnum(camera, {.name = "TriggerInterface",
                                                    .position = CameraEntry::TriggerInterface,
                                                    .choices = kStandardInterface,
                                                    .value = ctiStandard});
    const uint32_t flags =
        AccessFlags(IsWritable(m_nodes.triggerMode) && !IsAcquisitionAndTriggerControlsSectionLocked());
    const ComponentRef mode =
        AddEnum(camera, {.name = "TriggerMode", .position = CameraEntry::TriggerMode, .flags = flags})
            .ChangeFlags(markDefault, ComponentFlag::HasDefault);
    if (!m_nodes.SupportsTrigger()) {
        return mode;
    }
    AddEnum(camera, {.name = "TriggerSource",
                     .position = CameraEntry::TriggerSource,
                     .flags = flags,
                     .choices = kTriggerInputs,
                     .value = 0});
    RegisterFrameDelay_usProperty(camera);
    if (IsWritable(m_nodes.triggerSelector)) {
        interface.AddDictEntry("Advanced", ctiAdvanced);
        CreateTriggerControls(camera);
    }
    const ComponentRef frameStart = modesFromActivation ? FrameStartOf(camera) : ComponentRef();
    UpdateTriggerModeDictionary(mode, frameStart ? frameStart.ChildAt(Entry::Activation) : ComponentRef(),
                                modesFromActivation && m_nodes.SupportsTriggerWidth());
    return mode;
}

void CRedHERONFunc::RegisterFrameDelay_usProperty(ComponentRef camera) const {
    const GenApi::CFloatPtr& node = m_nodes.triggerDelay;
    if (!node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterFrameDelay_usProperty", "FrameDelay_us");
        return;
    }
    const int32_t min = ToInt32(std::ceil(node->GetMin()));
    const bool writable = IsWritable(node) && !IsAcquisitionAndTriggerControlsSectionLocked();
    GenICamAdapter::SetFeatureDocumentation(AddInt(camera, {.name = "FrameDelay_us",
                                                            .position = CameraEntry::FrameDelay,
                                                            .flags = AccessFlags(writable),
                                                            .min = min,
                                                            .max = ToInt32(node->GetMax()),
                                                            .value = min}),
                                            node);
}

void CRedHERONFunc::CreateTriggerControls(ComponentRef camera) {
    const GenApi::CEnumerationPtr& selector = m_nodes.triggerSelector;
    const ComponentRef controls = AddList(camera, {.name = "TriggerControls",
                                                   .position = CameraEntry::TriggerControls,
                                                   .flags = ComponentFlag::ReadWrite | ComponentFlag::Invisible});
    for (const std::string& name : selector->GetSymbolics()) {
        const ComponentRef control = AddList(controls, {.name = name});
        GenICamAdapter::SetFeatureDocumentation(control, selector->GetEntryByName(name));
        selector->FromString(name);
        int64_t& value = m_triggerSelectorValues.emplace_back(selector->GetIntValue());
        control.SetUserData(&value);
        if (name == kFrameStart) {
            camera.ChildAt(CameraEntry::TriggerMode).SetUserData(&value);
            m_frameStartSelector = value;
        }
        try {
            FillTriggerControl(control);
        } catch (const Ekq& exception) {
            Logger().logError(
                "%s(%d): Failed to create trigger feature list for trigger mode %s(%s/%d). This device needs a "
                "firmware update!\n",
                "kq::CRedHERONFunc::RegisterTriggerFeatures", __LINE__, name.c_str(), exception.what(),
                exception.Code());
        }
    }
}

/// From the trigger that is selected on the camera.
void CRedHERONFunc::FillTriggerControl(ComponentRef control) {
    // Answers the copy when a client may change it.
    const auto copy = [&](GenApi::INode* pNode, Entry position, const char* name = "") {
        const ElementSpec spec{.position = position, .name = name, .registerCallbacks = false};
        const ComponentRef property = Adapter().CreateElement(control, pNode, spec).component;
        return IsWritable(pNode) ? property : ComponentRef();
    };
    if (const ComponentRef mode = copy(m_nodes.triggerMode, Entry::Mode)) {
        mode.WriteString("Off", ValueIndex::Default);
    }
    if (m_nodes.triggerSoftware) {
        GenICamAdapter::SetFeatureDocumentation(
            AddMethod<&CRedHERONFunc::OnTriggerSoftware>(control, *this, {"TriggerSoftware@i", Entry::Software}),
            m_nodes.triggerSoftware);
    }
    if (const ComponentRef source = copy(m_nodes.triggerSource, Entry::Source)) {
        SelectFirstLine(source, *m_nodes.triggerSource);
        SetDefault(source, "Software");
    }
    if (GenApi::IsReadable(m_nodes.triggerActivation)) {
        if (const ComponentRef activation = copy(m_nodes.triggerActivation, Entry::Activation)) {
            SetDefault(activation, "FallingEdge");
            activation.WriteInt64(activation.ReadInt64(ValueIndex::Default));
        }
    }
    if (m_nodes.triggerDelay) {
        copy(m_nodes.triggerDelay, Entry::Delay, "TriggerDelay");
    }
}

void CRedHERONFunc::UpdateTriggerModeDictionary(ComponentRef mode, ComponentRef activation, bool withTriggerWidth) {
    const int32_t previous = mode.ReadInt();
    mode.ClearDict().AddDictEntry("Continuous", ctmContinuous);
    for (const auto& [name, value] : activation ? activation.ReadDict() : std::vector<DictEntry<int64_t>>()) {
        for (const auto& row : kModesByActivation) {
            if (row.activation == name) {
                AddChoices(mode, {&row.mode, 1});
            }
        }
    }
    if (withTriggerWidth) {
        mode.AddDictEntry("OnHighExpose", ctmOnHighExpose);
    }
    WriteIfAcceptable(mode, previous);
}

ComponentRef CRedHERONFunc::FrameStartOf(ComponentRef camera) {
    const ComponentRef controls = camera.ChildAt(CameraEntry::TriggerControls);
    return controls ? controls.ChildNamed(kFrameStart) : ComponentRef();
}

int64_t CRedHERONFunc::TriggerSelectorOf(ComponentRef control) {
    return *static_cast<const int64_t*>(control.GetComponentUserData());
}

TriggerSelectorSettings CRedHERONFunc::ReadTriggerControl(ComponentRef control) {
    return {.selector = TriggerSelectorOf(control),
            .mode = ReadInt64Or(control.ChildAt(Entry::Mode), kNoEntry),
            .source = ReadInt64Or(control.ChildAt(Entry::Source), kNoEntry),
            .activation = ReadInt64Or(control.ChildAt(Entry::Activation), kNoEntry),
            .delay = ReadDoubleOr(control.ChildAt(Entry::Delay), 0.0)};
}

void CRedHERONFunc::WriteTriggerControl(const TriggerSelectorSettings& control) const {
    SetIntegerNodeIfWritable(m_nodes.triggerSelector, control.selector);
    SetEntryIfKnown(m_nodes.triggerActivation, control.activation);
    SetEntryIfKnown(m_nodes.triggerMode, control.mode);
    SetEntryIfKnown(m_nodes.triggerSource, control.source);
    SetIfWritable(m_nodes.triggerDelay, control.delay);
}

ComponentRef CRedHERONFunc::UpdateTriggerInterface(ComponentRef camera) const {
    const bool standard = camera.ChildAt(CameraEntry::TriggerInterface).ReadInt() == ctiStandard;
    const int32_t mode = camera.ChildAt(CameraEntry::TriggerMode).SetVisible(standard).ReadInt();
    const bool usesInput = standard && mode != ctmContinuous && mode != ctmOnDemand;
    const ComponentRef frameDelay = camera.ChildAt(CameraEntry::FrameDelay);
    ShowIfPresent(camera.ChildAt(CameraEntry::TriggerSource), usesInput);
    ShowIfPresent(frameDelay, usesInput);
    if (const ComponentRef controls = camera.ChildAt(CameraEntry::TriggerControls)) {
        for (const ComponentRef control : controls.SetVisible(!standard).Children()) {
            control.SetVisible(!standard);
        }
    }
    const ComponentRef frameStart = standard ? FrameStartOf(camera) : ComponentRef();
    if (frameStart) {
        frameStart.ChildAt(Entry::Mode).WriteInt64(mode != ctmContinuous ? 1 : 0);
        if (const ComponentRef delay = frameStart.ChildAt(Entry::Delay)) {
            delay.WriteDouble(frameDelay.ReadInt());
        }
    }
    return frameStart;
}

const IOLineInfo* CRedHERONFunc::FindTriggerLine(ComponentRef camera, const char* function) const {
    const std::string name = camera.ChildAt(CameraEntry::TriggerSource).ReadAsString();
    if (const ComponentRef pin = m_digitalInputs ? m_digitalInputs.ChildNamed(name) : ComponentRef()) {
        return &LineOf(pin);
    }
    Logger().logError("%s: ERROR: Invalid trigger source mode! BUG in implementation!\n", function);
    return nullptr;
}

int CRedHERONFunc::OnTriggerSoftware(const MethodCall& call) {
    constexpr const char* kFunction = "kq::CRedHERONFunc::OnTriggerSoftware";
    if (!m_nodes.triggerSoftware) {
        return errFeatureNotAvailable;
    }
    try {
        if (const int refusal = WaitForQueuedBuffer(); refusal != errNone) {
            return refusal;
        }
        const CLockScope lock(m_requestDataLock);
        Select(m_nodes.triggerSelector, TriggerSelectorOf(call.method.GetParent()));
        return ExecuteBriefCommand(m_nodes.triggerSoftware) ? errNone : errExecutionFailed;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
        return errInternalError;
    } catch (const Ekq&) {
        return LogCurrentFailure(Logger(), kFunction, {"Failed to execute trigger command(", ")."});
    }
}

}  // namespace kq
