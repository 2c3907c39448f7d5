// CRedHERONFunc: the lists "Camera" and "Connector" of the setting template. Their limits and choices are the camera's,
// but nothing binds their values to it.

#include "gige/Failures.h"
#include "gige/GigEPixelFormats.h"
#include "redheron/RedHERONFunc.h"

namespace kq {
namespace {

using GenApi::IsReadable;
using GenApi::IsWritable;

// Builds the camera and connector lists of the setting template from the nodes that a GenICam
// camera offers, and decides which exposure and gain properties are shown. CreateBase makes the
// list and hands it to FillCameraList, which takes names, limits and start values from m_nodes.
// Order matters there: binning goes back to 1 before the area of interest is measured, and
// defaults are marked once the properties exist. Where a node is missing, several register methods
// warn and return an empty reference, so later steps test for it. Registration also leaves behind
// m_gainSelectorValues, m_offsetScale and m_devicePixelFormats.
constexpr int32_t kDefaultExposure_us = 20000;
constexpr double kFullScale_pc = 100.0;

/// The modes with a 3 in their names bin by 4.
constexpr struct BinningMode {
    const char* name;
    // The number the property stores, from which BinningModeToDeviceValues finds the row again. It
    // is not the factor: BinningHV is 3 and bins 2 by 2.
    int32_t value;
    // Factors per direction, where 1 means no binning. A mode is offered when both lie within what
    // the camera allows.
    int32_t horizontal;
    int32_t vertical;
} kBinningModes[] = {
    {"Off", 0, 1, 1},        {"BinningH", 1, 2, 1},   {"BinningV", 2, 1, 2},     {"BinningHV", 3, 2, 2},
    {"Binning3H", 16, 4, 1}, {"Binning3V", 32, 1, 4}, {"Binning3H3V", 48, 4, 4},
};

// Pairs an entry name of the camera's exposure mode node with the choice shown for it. A camera
// entry without a row here is not offered.
constexpr struct {
    std::string_view entry;
    Choice choice;
} kExposeModes[] = {
    {"Off", {"NoShutter", cemNoShutter}},
    {"Timed", {"Standard", cemStandard}},
    {"kqOverlapped", {"Overlapped", cemOverlapped}},
};

/// In the order of the values of "Gain_dB".
constexpr std::string_view kGainColors[] = {"Red", "Green", "Blue"};

/// One direction of the area of interest.
struct Axis {
    // Appears just in the warning about a missing offset.
    const char* name;
    ComponentRef offset;
    ComponentRef size;
    // May be empty; SetUpAxis then warns and leaves the offset's range as it was.
    GenApi::CIntegerPtr offsetNode;
    // This node and the next must be present, since SetUpAxis reads both without a test.
    GenApi::CIntegerPtr sizeNode;
    GenApi::CIntegerPtr limitNode;
};

// The value goes in last, when its new limits are already in place.
void SetRange(ComponentRef property, int64_t min, int64_t max, int64_t step, int64_t value) {
    property.WriteInt(ToInt32(min), ValueIndex::Min).WriteInt(ToInt32(max), ValueIndex::Max);
    property.WriteInt(ToInt32(step), ValueIndex::Step).WriteInt(ToInt32(value));
}

// Gives one direction its limits and lets it start at full size with the smallest offset. Size and
// offset become writable separately, each by its own node, and neither while the section is
// locked.
void SetUpAxis(const Axis& axis, bool locked, const LogMsgWriter& logger) {
    // Comes from the node for the largest width or height, and serves both as the upper limit of
    // the size and as its start value.
    const int64_t limit = axis.limitNode->GetValue();
    SetRange(axis.size, axis.sizeNode->GetMin(), limit, axis.sizeNode->GetInc(), limit);
    if (axis.offsetNode) {
        const int64_t min = axis.offsetNode->GetMin();
        const int64_t step = axis.offsetNode->GetInc();
        // The largest offset leaves room for one step of size: a limit of 1920 with a step of 4
        // gives 1916. Where the limit is smaller than a step, the outer max keeps the range from
        // turning upside down, so a limit of 2 with a minimum of 0 gives 0.
        SetRange(axis.offset, min, std::max(limit - step, min), step, min);
    } else {
        logger.logWarning(
            "%s: WARNING: The %s-offset feature currently is unsupported by this device. A firmware update will fix "
            "this.\n",
            "kq::CRedHERONFunc::RegisterAOIList", axis.name);
    }
    axis.offset.SetWritable(!locked && IsWritable(axis.offsetNode));
    axis.size.SetWritable(!locked && IsWritable(axis.sizeNode));
}

// Works on what is already in the list: an entry that the camera lacks is passed over, and a
// property added later gets no mark from here.
void MarkDefaults(ComponentRef camera) {
    constexpr std::pair<CameraEntry, int32_t> kDefaults[] = {{CameraEntry::ExposeMode, cemStandard},
                                                             {CameraEntry::Expose, kDefaultExposure_us},
                                                             {CameraEntry::Gain, 0},
                                                             {CameraEntry::TestMode, 0}};
    // Returns the component, so that the same lambda can be chained with WriteInt below and also
    // serve as the visitor of the tree.
    const auto mark = [](ComponentRef component) { return component.ChangeFlags(true, ComponentFlag::HasDefault); };
    for (const auto& [entry, value] : kDefaults) {
        if (const ComponentRef property = camera.ChildAt(entry)) {
            mark(property).WriteInt(value, ValueIndex::Default);
        }
    }
    // The area of interest gets the flag alone. No default value is written for it here, as its
    // numbers depend on the camera.
    VisitComponentTree(camera.ChildAt(CameraEntry::Aoi), mark);
}

/// Red, green and blue where the camera has three gains or more; else the one that is selected.
std::vector<int64_t> GainSelectorValues(const GenApi::CEnumerationPtr& selector) {
    // A single kNoEntry still gives the gain property one value when the camera has no selector.
    if (!selector) {
        return {kNoEntry};
    }
    const GenApi::gcstring_vector names = selector->GetSymbolics();
    if (names.size() < std::size(kGainColors)) {
        return {selector->GetIntValue()};
    }
    // Prefilled with the present selection, which a color without a matching name keeps. With All
    // = 0 selected, Red = 1 and Blue = 3 but no green, the result is 1, 0, 3.
    std::vector<int64_t> values(std::size(kGainColors), selector->GetIntValue());
    for (const std::string& name : names) {
        // Looks for the color anywhere in the name, so that "DigitalRed" counts as red too. If two
        // names hold the same color, the later one replaces the earlier.
        const auto* color = std::ranges::find_if(
            kGainColors, [&](std::string_view part) { return name.find(part) != std::string::npos; });
        if (color != std::end(kGainColors)) {
            values[color - kGainColors] = selector->GetEntryByName(name)->GetValue();
        }
    }
    return values;
}

/// The larger side of zero spans 100 percent, and the other keeps its proportion.
std::pair<double, double> PercentRange(double min, double max) {
    // A range without negative values is 0 to 100 percent, whatever its maximum.
    if (min >= 0.0) {
        return {0.0, kFullScale_pc};
    }
    // From here min is negative, so the larger magnitude, by which is divided, cannot be zero. A
    // range of -50 to 200 becomes -25 to 100, and -200 to 50 becomes -100 to 25.
    const double below = std::abs(min);
    const double above = std::abs(max);
    return below > above ? std::pair(-kFullScale_pc, kFullScale_pc / below * above)
                         : std::pair(-(kFullScale_pc / above) * below, kFullScale_pc);
}

}  // namespace

// The try block spans the whole function and turns GenICam exceptions into a set-up failure.
// Exceptions of other types pass through unchanged.
void CRedHERONFunc::CreateBase(const char* listName, bool markDefaults) try {
    OwnedList camera(
        AddList(Driver().Templates().setting, {.name = listName,
                                               .position = SettingEntry::Camera,
                                               .doc = "This list contains features to control the device"}));
    // AttachCameraHandler later finds the properties through this list.
    SetFeaturesList(camera);
    FillCameraList(camera, markDefaults);
    // The method is merely created here. AttachCameraHandler ties it to properties and so has to
    // run after this.
    m_cameraChangedMethod = AddMethod<&CRedHERONFunc::CamPropHandler>(Driver().Templates().callbacks, *this,
                                                                      {"RedHERONCameraPropChangedStub@ii"});
    // Stands last, so that the OwnedList still holds the list if an earlier step throws.
    camera.Release();
} catch (const GenICam::GenericException& exception) {
    ThrowSetUpFailure(exception, "kq::CRedHERONFunc::CreateBase");
}

// The order of the calls is part of the contract: later steps use the references and the camera
// state that earlier ones leave behind.
void CRedHERONFunc::FillCameraList(ComponentRef camera, bool markDefaults) {
    // One writable direction is enough to make the mode selectable; SetupBinningModes then drops
    // the modes that the other direction cannot do.
    SetupBinningModes(camera, IsWritable(m_nodes.binningHorizontal) || IsWritable(m_nodes.binningVertical));
    SetIfWritable(m_nodes.binningHorizontal, 1);  // so that the area of interest gets the whole sensor's limits
    SetIfWritable(m_nodes.binningVertical, 1);
    const ComponentRef aoi = RegisterAOIList(camera);
    RegisterExposureModeProperty(camera);
    const ComponentRef expose = RegisterExposureTimeProperty(camera);
    const ComponentRef gain = RegisterGainProperty(camera);
    RegisterTestModeProperty(camera);
    // Has to follow the registrations above, because MarkDefaults marks just what it finds in the
    // list. Binning is not among its entries; SetupBinningModes sets that flag itself.
    if (markDefaults) {
        MarkDefaults(camera);
    }
    RegisterAutoControlFeatures({.parameters = CameraEntry::AutoControlParameters,
                                 .mode = CameraEntry::AutoControlMode,
                                 .gainSwitch = CameraEntry::AutoGainControl,
                                 .exposeSwitch = CameraEntry::AutoExposeControl},
                                aoi);
    // Gain and expose are empty references when the camera lacks these nodes.
    UpdateAutoControlLimits(aoi, gain, expose);
    CreateBaseCustom(camera);
    CreateRequestTimeoutProperty(camera, CameraEntry::ImageRequestTimeout);
    CreateTransferPixelFormatProperty(camera, CameraEntry::PixelFormat)
        .SetWritable(IsWritable(StandardFeatures().pixelFormat));
    RegisterCapturePixelFormats();
}

// Ties the change handler to the named properties and skips those that this camera does not have.
// CreateBase must have set the features list and the method before.
void CRedHERONFunc::AttachCameraHandler(std::initializer_list<CameraEntry> entries) {
    for (const CameraEntry entry : entries) {
        if (const ComponentRef property = FeaturesList().ChildAt(entry)) {
            property.AttachCallback(m_cameraChangedMethod);
        }
    }
    AttachAutoControlHandler(m_cameraChangedMethod);
    // Called once by hand, so that the handler runs for the initial trigger mode without waiting
    // for a first change.
    CamPropHandler(FeaturesList().ChildAt(CameraEntry::TriggerMode));
}

// Finds the camera list from a property that changed. A property directly in the list is one level
// below it, one in "AutoControlParameters" two. No other sublist is skipped, so a property in one
// of those yields that sublist.
ComponentRef CRedHERONFunc::CameraListAround(ComponentRef changed) {
    const ComponentRef owner = changed.GetParent();
    return owner.GetName() == "AutoControlParameters" ? owner.GetParent() : owner;
}

// The exposure time has no effect in two cases: when the width of the trigger sets it, and in
// continuous mode without a shutter. A camera without "ExposeMode" counts as standard and
// therefore as timed in continuous mode. In the other trigger modes the shutter choice is not
// looked at.
bool CRedHERONFunc::IsExposureTimed(ComponentRef camera) {
    const int32_t mode = camera.ChildAt(CameraEntry::TriggerMode).ReadInt();
    const bool noShutter = ReadIntOr(camera.ChildAt(CameraEntry::ExposeMode), cemStandard) == cemNoShutter;
    return !ExposesByTriggerWidth(mode) && !(mode == ctmContinuous && noShutter);
}

void CRedHERONFunc::UpdateExposureVisibility(ComponentRef camera) {
    const ComponentRef gain = camera.ChildAt(CameraEntry::Gain);
    const ComponentRef expose = camera.ChildAt(CameraEntry::Expose);
    // Tells which of the two values automatic control has taken over; those are hidden below,
    // since a manual entry would compete with it.
    const AutoControlSwitches controlled = OnAutoControlParameterChanged(camera.FirstChild(), gain, expose);
    // The exposure mode is a choice for continuous operation and is hidden in each trigger mode.
    ShowIfPresent(camera.ChildAt(CameraEntry::ExposeMode),
                  camera.ChildAt(CameraEntry::TriggerMode).ReadInt() == ctmContinuous);
    ShowIfPresent(gain, !controlled.gain);
    // Both conditions must hold: the value is set by hand, and the exposure is timed at all.
    ShowIfPresent(expose, !controlled.expose && IsExposureTimed(camera));
}

// Creates the property on the first call and refills its choices on later ones. The argument
// writable matters at creation alone; an existing property keeps its flags.
ComponentRef CRedHERONFunc::SetupBinningModes(ComponentRef camera, bool writable) const {
    ComponentRef property = camera.ChildAt(CameraEntry::BinningMode);
    // Read before the dictionary is cleared, so that the selection can be put back at the end.
    // Without a property it is 0, which is "Off".
    const int32_t previous = ReadIntOr(property, 0);
    if (!property) {
        const bool hasDefault = Device().GetDeviceType() == DeviceType::GreyFINCH_P;
        property = AddEnum(camera, {.name = "BinningMode",
                                    .position = CameraEntry::BinningMode,
                                    .flags = AccessFlags(writable && !IsImageFormatControlSectionLocked()),
                                    .visibility = Visibility::Expert})
                       .ChangeFlags(hasDefault, ComponentFlag::HasDefault);
    }
    // A missing node, or one with a maximum below 1, counts as 1. "Off" needs 1 by 1 and so stays
    // on offer for each camera.
    const auto largest = [](const GenApi::CIntegerPtr& node) {
        return node ? std::max<int64_t>(node->GetMax(), 1) : 1;
    };
    property.ClearDict();
    for (const BinningMode& mode : kBinningModes) {
        // With a horizontal maximum of 2 and no vertical node, "Off" and "BinningH" remain:
        // "BinningV" needs 2 vertically and "Binning3H" needs 4 horizontally.
        if (mode.horizontal <= largest(m_nodes.binningHorizontal) &&
            mode.vertical <= largest(m_nodes.binningVertical)) {
            property.AddDictEntry(mode.name, mode.value);
        }
    }
    // The earlier mode may no longer be among the choices, hence the check before writing.
    WriteIfAcceptable(property, previous);
    return property;
}

// Translates the stored mode into the two factors: 48 gives 4 and 4, 16 gives 4 and 1.
void CRedHERONFunc::BinningModeToDeviceValues(int32_t mode, SensorSettingsBlock& settings) {
    const BinningMode* found = std::ranges::find(kBinningModes, mode, &BinningMode::value);
    // An unknown number falls back to the first row, which therefore has to remain "Off" with 1 by
    // 1.
    const BinningMode& binning = found != std::end(kBinningModes) ? *found : kBinningModes[0];
    settings.binningHorizontal = binning.horizontal;
    settings.binningVertical = binning.vertical;
}

// Copies the driver's template for the area of interest and fills in this camera's limits. Those
// limits are read at once, so the binning factors must already be what the limits are meant for.
ComponentRef CRedHERONFunc::RegisterAOIList(ComponentRef camera) const {
    const ComponentRef aoi = camera.CreateFromTemplate(Driver().Templates().aoi, "Aoi", CameraEntry::Aoi);
    const GigEStandardFeatures& size = StandardFeatures();
    // Each row ties the offset and size properties of one direction to the nodes of the same
    // direction, so that SetUpAxis needs no case for x or y.
    const Axis axes[] = {
        {"x", aoi.ChildAt(AoiEntry::X), aoi.ChildAt(AoiEntry::W), m_nodes.offsetX, size.width, m_nodes.widthMax},
        {"y", aoi.ChildAt(AoiEntry::Y), aoi.ChildAt(AoiEntry::H), m_nodes.offsetY, size.height, m_nodes.heightMax},
    };
    for (const Axis& axis : axes) {
        SetUpAxis(axis, IsImageFormatControlSectionLocked(), Logger());
    }
    return aoi;
}

ComponentRef CRedHERONFunc::RegisterGainProperty(ComponentRef camera) {
    const GenApi::CFloatPtr& node = m_nodes.gain;
    if (!node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterGainProperty", "Gain_dB");
        return {};
    }
    // Has to be filled before the property is added, since its size becomes the number of gain
    // values. The gain at an index belongs to the selector value at the same index.
    m_gainSelectorValues = GainSelectorValues(m_nodes.gainSelector);
    // Starts at 0 dB, limited to the node's range. With more than one selector value the property
    // is also flagged as a value list.
    return AddDouble(camera, {.name = "Gain_dB",
                              .position = CameraEntry::Gain,
                              .flags = AccessFlags(IsWritable(node) && !IsAnalogControlsSectionLocked()),
                              .count = m_gainSelectorValues.size(),
                              .format = "%.3f",
                              .min = node->GetMin(),
                              .max = node->GetMax(),
                              .step = 0.125,
                              .value = Limited(0.0, node->GetMin(), node->GetMax()),
                              .doc = "A floating point property to define the gain in dB"})
        .ChangeFlags(m_gainSelectorValues.size() > 1, ComponentFlag::ValueList);
}

// Offers the black level in percent and records in m_offsetScale how percent relate to the
// camera's own units.
ComponentRef CRedHERONFunc::RegisterOffset_pcProperty(ComponentRef camera) {
    const GenApi::CFloatPtr& level = m_nodes.blackLevel;
    const GenApi::CIntegerPtr& raw = m_nodes.blackLevelRaw;
    // The float node has precedence; the raw integer node is used when the float node cannot be
    // read.
    const bool isFloat = IsReadable(level);
    if (!isFloat && !IsReadable(raw)) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterOffset_pcProperty", "Offset_pc");
        return {};
    }
    const double nodeMin = isFloat ? level->GetMin() : static_cast<double>(raw->GetMin());
    const double nodeMax = isFloat ? level->GetMax() : static_cast<double>(raw->GetMax());
    // The percent range either follows the signs and proportions of the node's range or runs from
    // a given minimum to 100.
    const auto [min, max] =
        UseOffsetNodeRange() ? PercentRange(nodeMin, nodeMax) : std::pair(GetOffsetMinimum_pc(), kFullScale_pc);
    // Camera units for one percent. The 1 counts both ends of the range: a node from 0 to 255
    // shown as 0 to 100 percent gives 256 / 100 = 2.56.
    m_offsetScale = {.minimum_pc = min, .factor = (nodeMax - nodeMin + 1.0) / (max - min)};
    // Needed for the visibility alone, and taken from the node that supplied the range.
    const GenApi::CNodePtr pNode = isFloat ? GenApi::CNodePtr(level) : GenApi::CNodePtr(raw);
    return AddDouble(camera,
                     {.name = "Offset_pc",
                      .position = CameraEntry::Offset,
                      .flags = AccessFlags((IsWritable(level) || IsWritable(raw)) && !IsAnalogControlsSectionLocked()),
                      .format = "%.1f %%",
                      .min = min,
                      .max = max,
                      .step = 1.0,
                      .value = 0.0,
                      .visibility = TranslateNodeVisibility(pNode)});
}

// Needs the mode node as well as the value node, and is writable only if both are. No section lock
// is consulted here.
ComponentRef CRedHERONFunc::RegisterSharpnessProperty(ComponentRef camera) const {
    const GenApi::CIntegerPtr& node = m_nodes.sharpness;
    if (!m_nodes.sharpnessMode || !node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterSharpnessProperty", "Sharpness");
        return {};
    }
    const bool writable = IsWritable(m_nodes.sharpnessMode) && IsWritable(node);
    const int32_t min = ToInt32(node->GetMin());
    const int32_t max = ToInt32(node->GetMax());
    return AddInt(camera, {.name = "Sharpness",
                           .position = CameraEntry::Sharpness,
                           .flags = writable ? ComponentFlag::ReadWriteFixed : ComponentFlag::Readable,
                           .min = min,
                           .max = max,
                           .step = 1,
                           .value = Limited(0, min, max)});
}

// Can run again on an existing property: it then rebuilds the choices and keeps the selection
// where possible.
ComponentRef CRedHERONFunc::RegisterExposureModeProperty(ComponentRef camera) const {
    const GenApi::CEnumerationPtr& node = m_nodes.exposureMode;
    ComponentRef property = camera.ChildAt(CameraEntry::ExposeMode);
    if (!node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterExposureModeProperty", "ExposeMode");
        // Returns what was found in the list, which on a first call is an empty reference.
        return property;
    }
    const GenApi::gcstring_vector entries = node->GetSymbolics();
    if (entries.empty()) {
        return property;
    }
    // Has to be read before ClearDict below removes the choices.
    const int32_t previous = ReadIntOr(property, cemStandard);
    if (!property) {
        const bool writable = IsWritable(node) && !IsAcquisitionAndTriggerControlsSectionLocked();
        property = AddEnum(camera,
                           {.name = "ExposeMode", .position = CameraEntry::ExposeMode, .flags = AccessFlags(writable)});
    }
    property.ClearDict();
    for (const std::string& entry : entries) {
        for (const auto& mode : kExposeModes) {
            // The names must match exactly. The choices appear in the camera's order, not in that
            // of the table.
            if (mode.entry == entry) {
                AddChoices(property, {&mode.choice, 1});
            }
        }
    }
    // The earlier mode stays if the camera still offers it; otherwise standard is tried, and that
    // too is written only if acceptable.
    WriteIfAcceptable(property, property.IsIntValueAcceptable(previous) ? previous : cemStandard);
    return property;
}

// Adds an enumeration whose choices come from a camera node. Unlike the exposure mode, the
// property is created even without the node, and then offers "Off" alone.
ComponentRef CRedHERONFunc::RegisterNodeChoice(ComponentRef camera, const char* name, CameraEntry position,
                                               const GenApi::CEnumerationPtr& node) const {
    const bool writable = IsWritable(node) && !IsImageFormatControlSectionLocked();
    const ComponentRef property = AddEnum(camera, {.name = name, .position = position, .flags = AccessFlags(writable)});
    if (node) {
        RegisterEnumPropertyFromNode(property, node, false);
    } else {
        property.AddDictEntry("Off", 0);
    }
    // Zero is the "Off" of the fallback, but a camera's own entries need not include it, so it is
    // written only if acceptable.
    WriteIfAcceptable(property, 0);
    return property;
}

ComponentRef CRedHERONFunc::RegisterTestModeProperty(ComponentRef camera) const {
    return RegisterNodeChoice(camera, "TestMode", CameraEntry::TestMode, m_nodes.testImage);
}

ComponentRef CRedHERONFunc::RegisterPartialScanModeProperty(ComponentRef camera) const {
    return RegisterNodeChoice(camera, "PartialScanMode", CameraEntry::PartialScanMode, m_nodes.partialScan)
        .SetVisibility(Visibility::Expert);
}

ComponentRef CRedHERONFunc::RegisterExposureTimeProperty(ComponentRef camera) const {
    const GenApi::CFloatPtr& node = m_nodes.exposureTime;
    if (!node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterExposureTimeProperty", "Expose_us");
        return {};
    }
    const int32_t min = ToInt32(node->GetMin());
    const int32_t max = ToInt32(node->GetMax());
    // Depends on control access and the section lock, not on the node's own access mode. A node
    // that is read-only at this moment therefore does not make the property read-only.
    const bool writable = Device().HasControlAccess() && !IsAcquisitionAndTriggerControlsSectionLocked();
    // Starts at 20000 us, limited to the camera's range.
    const ComponentRef property = AddInt(camera, {.name = "Expose_us",
                                                  .position = CameraEntry::Expose,
                                                  .flags = AccessFlags(writable),
                                                  .min = min,
                                                  .max = max,
                                                  .value = Limited(kDefaultExposure_us, min, max)});
    GenICamAdapter::SetFeatureDocumentation(property, node);
    return property;
}

ComponentRef CRedHERONFunc::RegisterAcquisitionFrameRateProperty(ComponentRef camera) const {
    const GenApi::CFloatPtr& node = m_nodes.frameRate;
    if (!node) {
        WarnUnsupported("kq::CRedHERONFunc::RegisterAcquisitionFrameRateProperty", "FrameRate_Hz");
        return {};
    }
    const bool writable = IsWritable(node) && !IsAcquisitionAndTriggerControlsSectionLocked();
    // Starts at the highest rate that the camera reports when the property is made.
    const ComponentRef property = AddDouble(camera, {.name = "FrameRate_Hz",
                                                     .position = CameraEntry::FrameRate,
                                                     .flags = AccessFlags(writable),
                                                     .format = "%.3f",
                                                     .min = node->GetMin(),
                                                     .max = node->GetMax(),
                                                     .step = 0.5,
                                                     .value = node->GetMax()});
    GenICamAdapter::SetFeatureDocumentation(property, node);
    return property;
}

// Adds no choices; the property leaves here with an empty dictionary. The node supplies just the
// documentation, and the access flags are the caller's decision.
ComponentRef CRedHERONFunc::RegisterPixelClockProperty(ComponentRef camera, GenApi::INode* pNode, uint32_t flags) {
    const ComponentRef property =
        AddEnum(camera, {.name = "PixelClock_KHz", .position = CameraEntry::PixelClock, .flags = flags});
    GenICamAdapter::SetFeatureDocumentation(property, pNode);
    return property.SetVisibility(Visibility::Expert);
}

// Goes through the camera's pixel formats and keeps those the library can handle. The pixelFormat
// node must exist, as it is used without a test.
void CRedHERONFunc::RegisterCapturePixelFormats() {
    for (const GenApi::IEnumEntry* pEntry : StandardFeatures().pixelFormat->GetEntries()) {
        if (!IsReadable(pEntry)) {
            continue;
        }
        if (const auto code = static_cast<uint32_t>(pEntry->GetValue()); IsGigEPixelFormatSupported(code)) {
            // The camera's own code is remembered here, while the transfer list gets the matching
            // image buffer format.
            m_devicePixelFormats.insert(code);
            AddTransferPixelFormat(GigEPixelFormatToImageBufferPixelFormat(code));
        } else {
            // An unsupported format costs a warning and no more; the remaining entries are still
            // registered.
            Logger().logWarning("%s: This device supportes pixel format %s which we can't handle currently.\n",
                                "kq::CRedHERONFunc::RegisterCapturePixelFormats", pEntry->GetDisplayName().c_str());
        }
    }
}

// Builds the connector list for a camera with the given number of sensor heads, which has to be at
// least 1 for the channel range to hold a value.
void CRedHERONFunc::CreateConnector(ComponentRef setting, const char* name, int sensorHeads) try {
    static constexpr Choice kOutputs[] = {{"Auto", 0}, {"Digital", 3}};
    const ComponentRef list = AddList(setting, {.name = name, .position = kConnectorPosition});
    // Channels count from 0: two heads give 0 to 1, and one head leaves 0 as the sole choice.
    AddInt(list, {.name = "VideoChannel",
                  .position = ConnectorEntry::VideoChannel,
                  .min = 0,
                  .max = sensorHeads - 1,
                  .step = 1,
                  .value = 0})
        .WriteInt(0, ValueIndex::Default);
    // Names head 0, to match the channel chosen above.
    AddString(list, {.name = "PinDescription",
                     .position = ConnectorEntry::PinDescription,
                     .flags = ComponentFlag::ReadOnlyFixed,
                     .value = SensorHeadName(0)});
    AddEnum(list, {.name = "CameraOutputUsed",
                   .position = ConnectorEntry::CameraOutputUsed,
                   .choices = kOutputs,
                   .value = 0,
                   .doc = "The camera output used to transmit the image to the capture device"})
        .WriteInt(0, ValueIndex::Default);
    m_connectorChangedMethod = AddMethod<&CRedHERONFunc::OnConnectorChanged>(Driver().Templates().callbacks, *this,
                                                                             {"RedHERONConnectorChanged@ii"});
} catch (const Ekq&) {
    // The failure is logged and goes no further, so the caller carries on with a list that may
    // lack its later entries.
    LogCurrentFailure(Logger(), "kq::CGigEFuncBase::CreateConnector", {"Exception "});
}

}  // namespace kq
