#include "gige/GenICamFunc.h"

#include "genicam/GenICamHelpers.h"
#include "gige/Failures.h"

namespace kq {
namespace {

enum class CameraEntry { GenICam, GenTL, ImageRequestTimeout };
enum class GenTLEntry { Device, DataStreams };

constexpr uint32_t kUnstoredList = ComponentFlag::ReadWrite | ComponentFlag::NotStored;
constexpr const char* kGenICamDoc =
    "This list contains all features that have been extracted from the GenICam description file for this device";

/// Older versions stored only the list of settings, which has no unrolled form.
bool IsBareSettingList(ComponentRef list) {
    return list.GetName() == "Setting";
}

ComponentRef BaseCameraList(ComponentRef driverData) {
    const ComponentRef settings = driverData.ChildAt(DriverDataEntry::ImagingSubsystem).ChildAt(ImagingEntry::Setting);
    return settings.ChildNamed(kBaseSettingName).ChildAt(SettingEntry::Camera);
}

/// A number's display format may round it.
std::string ExactText(ComponentRef property) {
    return property.ReadAsString(property.GetType() == ComponentType::DoubleProperty ? "%.17g" : "");
}

/// One pass that writes the values of an unrolled list into the mirrored features, and so into the camera.
class UnrolledSettingWriter {
public:
    UnrolledSettingWriter(ComponentRef features, const LogMsgWriter* pLogger)
        : m_features(features), m_pLogger(pLogger) {}

    bool HasWritten() const { return m_hasWritten; }
    /// The first feature of this pass that the camera refused, with the code; empty when there was none.
    const std::optional<std::pair<std::string, int>>& Refusal() const { return m_refusal; }

    void UpdateSettingFromUnrolledRepresentation(ComponentRef sourceList, ComponentRef selector = {}) {
        for (const ComponentRef source : sourceList.Children()) {
            const ComponentRef target = m_features.FindComponentByName(source.GetName());
            if (!target) {
                ReportMissing(source, selector);
            } else if (!source.IsList()) {
                CopyValue(source, target);
            } else if (const GenApi::INode* pNode = NodeOf(target); pNode != nullptr && pNode->IsSelector()) {
                StepThroughSelector(source, target);
            } else {
                UpdateSettingFromUnrolledRepresentation(source);
            }
        }
    }

private:
    /// The values under a choice that the camera does not take are left alone: they would land under another one.
    void StepThroughSelector(ComponentRef snapshots, ComponentRef selector) {
        if ((selector.GetFlags() & ComponentFlag::Writable) == 0) {
            return;
        }
        const std::string before = selector.ReadAsString();
        for (const ComponentRef snapshot : snapshots.Children()) {
            if (WriteAsClient(selector, snapshot.GetName())) {
                UpdateSettingFromUnrolledRepresentation(snapshot, selector);
            }
        }
        WriteAsClient(selector, before);
    }

    bool WriteAsClient(ComponentRef target, const std::string& value) {
        try {
            target.WriteStringForClient(value);
            return true;
        } catch (const Ekq& exception) {
            // What the camera has locked now is passed over, as a setting that is locked at times must still load.
            if (exception.Code() == errNoWriteRights) {
                if (m_pLogger != nullptr) {
                    LogUnwritableFeature(*m_pLogger, "kq::CGenICamFunc::LoadSettings", target.GetName());
                }
                return false;
            }
            if (!m_refusal) {
                m_refusal.emplace(target.GetName(), exception.Code());
            }
            return false;
        }
    }

    void CopyValue(ComponentRef source, ComponentRef target) {
        const uint32_t flags = target.GetFlags();
        if (!target.IsProperty() || (flags & ComponentFlag::Writable) == 0 ||
            (source.GetFlags() & ComponentFlag::Readable) == 0) {
            return;
        }
        const std::string value = ExactText(source);
        const bool isEqual = (flags & ComponentFlag::Readable) != 0 && ExactText(target) == value;
        if (!isEqual && target.IsStringValueAcceptable(value) && WriteAsClient(target, value)) {
            m_hasWritten = true;
        }
    }

    void ReportMissing(ComponentRef source, ComponentRef selector) const {
        if (m_pLogger != nullptr) {
            m_pLogger->logError(
                "%s: Internal error! Feature %s%s detected, that can only be found in the unrolled representation of "
                "the setting. Skipped.\n",
                "kq::CGenICamFunc::UpdateSettingFromUnrolledRepresentation", source.GetName().c_str(),
                selector ? (" (selected by " + selector.GetName() + ")").c_str() : "");
        }
    }

    const ComponentRef m_features;
    const LogMsgWriter* const m_pLogger;  // null when an earlier pass has said it all
    bool m_hasWritten = false;
    std::optional<std::pair<std::string, int>> m_refusal;
};

}  // namespace

CGenICamFunc::CGenICamFunc(CDriver& driver) : CGenericGigEBaseFunc(driver) {
    try {
        CreateCameraList(0, CameraEntry::ImageRequestTimeout);
        StartPostProcessThread();
    } catch (...) {
        RethrowAsDriverError(Logger(), "kq::CGenICamFunc::CGenICamFunc");
    }
}

void CGenICamFunc::CreateCustomSettingElements(ComponentRef cameraList) {
    Adapter().CreateListsFromRootCategory(
        AddList(cameraList, {.name = "GenICam", .position = CameraEntry::GenICam, .doc = kGenICamDoc}),
        PropertyChangedMethod(), SelectorRepresentation::Normal, Adapter().GetChunkInfoFeatures());

    const ComponentRef genTL =
        AddList(cameraList, {.name = "GenTL",
                             .position = CameraEntry::GenTL,
                             .flags = kUnstoredList,
                             .doc = "This list contains all device specific GenICam GenTL related features that have "
                                    "been extracted from the GenTL producers XML files"});
    m_pDeviceModule = CreateFeaturesFromXML(Logger(), Device().GetDeviceHandle(),
                                            {.handlerList = Driver().Templates().callbacks,
                                             .parent = genTL,
                                             .name = "Device",
                                             .position = GenTLEntry::Device});
    CreateStreamLists(AddList(genTL, {.name = "DataStreams",
                                      .position = GenTLEntry::DataStreams,
                                      .flags = kUnstoredList,
                                      .doc = "This list contains one or multiple lists with features to control the "
                                             "different data streams of this driver instance"}));
}

void CGenICamFunc::AddCodeGenerationLists(CodeGenerationContext& context) {
    const ComponentRef camera = BaseCameraList(Driver().Lists().driverData);
    for (const CameraEntry entry : {CameraEntry::GenICam, CameraEntry::GenTL}) {
        for (const ComponentRef list : camera.ChildAt(entry).Children()) {
            if (list.GetName() != "DataStreams") {
                context.GenerateListCode(list, LocatorType::dltSetting);
            } else if (const ComponentRef firstStream = list.FirstChild()) {
                context.GenerateListCode(firstStream.FirstChild(), LocatorType::dltSetting, "Stream");
            }
        }
    }
}

void CGenICamFunc::InvalidateCustomNodeMaps() {
    if (m_pDeviceModule) {
        m_pDeviceModule->Port().SetHandle(Device().GetDeviceHandle());
        m_pDeviceModule->Adapter().NodeMap().InvalidateNodes();
    }
}

OwnedList CGenICamFunc::CreateUnrolledSettingCopy(ComponentRef driverData) {
    OwnedList copy(Driver().Templates().list.CreateFromTemplate(driverData, {}));
    const ComponentRef camera = BaseCameraList(copy);
    camera.ChildAt(CameraEntry::GenICam).DeleteList();

    FeatureNameSet ignored = Adapter().GetAllAccessTable();
    ignored.insert({"TransportLayerControl", "FileAccessControl", "GenICamAccess"});
    ignored.insert(Adapter().GetChunkInfoFeatures().begin(), Adapter().GetChunkInfoFeatures().end());
    Adapter().CreateListsFromRootCategory(
        AddList(camera, {.name = "GenICamUnrolled", .position = CameraEntry::GenICam, .doc = kGenICamDoc}), {},
        SelectorRepresentation::Unrolled, ignored);
    return copy;
}

int CGenICamFunc::SaveSettings(ComponentRef list, const StoredSetting& where) {
    if (IsBareSettingList(list)) {
        Logger().logError(
            "%s: Internal error: This branch should be unreachable as only during load operations the old backward "
            "compatible setting entry point will be used\n",
            "kq::CGenICamFunc::SaveSettings");
        return errFeatureNotAvailable;
    }
    return CDeviceFuncObj::SaveSettings(CreateUnrolledSettingCopy(list), where);
}

/// One feature limits or locks another, in any order: a stored width fits only once the offset is small, and a stored
/// offset only once the width is. Each pass therefore starts from a new snapshot, until one finds nothing to write.
int CGenICamFunc::LoadSettings(ComponentRef list, const StoredSetting& where) {
    constexpr int kMaxPasses = 5;  // a value that the camera rounds never settles
    if (IsBareSettingList(list)) {
        return errFeatureNotAvailable;
    }
    // A value that is refused leaves the others to be loaded; the first refusal is the answer.
    std::exception_ptr refusal;  // keeps its kind: a refused value is not a setting that could not be read
    try {
        CDeviceFuncObj::LoadSettings(list, where);
    } catch (const Ekq&) {
        refusal = std::current_exception();
    }
    std::optional<std::pair<std::string, int>> refusedByCamera;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const OwnedList copy = CreateUnrolledSettingCopy(list);
        CDeviceFuncObj::LoadSettings(copy, where);
        UnrolledSettingWriter writer(BaseCameraList(list).ChildAt(CameraEntry::GenICam),
                                     pass == 0 ? &Logger() : nullptr);
        writer.UpdateSettingFromUnrolledRepresentation(BaseCameraList(copy).ChildAt(CameraEntry::GenICam));
        refusedByCamera = writer.Refusal();  // a later pass may take what an earlier one could not
        if (!writer.HasWritten()) {
            break;
        }
    }
    if (refusal) {
        std::rethrow_exception(refusal);
    }
    if (refusedByCamera) {
        LogRefusedSetting(Logger(), refusedByCamera->first, where.name, refusedByCamera->second);
        throw ESettingRefused("The device refused " + refusedByCamera->first, refusedByCamera->second);
    }
    return errNone;
}

}  // namespace kq
