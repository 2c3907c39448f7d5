// CRedHERONPFunc: a setting's limits and choices follow the sensor head that it names.

#include "redheron/p/RedHERONPFunc.h"

namespace kq {
namespace {

/// A value that the head would refuse would keep all of a request's settings from it.
void KeepWithinLimits(ComponentRef property) {
    AdoptValue(property,
               Limited(property.ReadInt(), property.ReadInt(ValueIndex::Min), property.ReadInt(ValueIndex::Max)));
}

void UpdateDefault(ComponentRef property, int32_t value) {
    if ((property.GetFlags() & ComponentFlag::HasDefault) != 0) {
        property.WriteInt(value, ValueIndex::Default);
    }
}

/// The size's own maximum would be less by the offset that the head has just now, so its limit is taken where the
/// camera has one. A size beyond the new limit stays, for it is cut when it is written, and fits again with the other
/// head.
void UpdateAxis(ComponentRef offset, ComponentRef size, const GenApi::CIntegerPtr& sizeNode,
                const GenApi::CIntegerPtr& limitNode) {
    if (!sizeNode) {
        return;
    }
    const int32_t limit = ToInt32(limitNode ? limitNode->GetValue() : sizeNode->GetMax());
    const int32_t step = ToInt32(sizeNode->GetInc());
    offset.WriteInt(limit - step, ValueIndex::Max).WriteInt(step, ValueIndex::Step);
    UpdateDefault(offset, 0);
    KeepWithinLimits(offset);
    size.WriteInt(limit, ValueIndex::Max).WriteInt(ToInt32(sizeNode->GetMin()), ValueIndex::Min);
    size.WriteInt(step, ValueIndex::Step);
    UpdateDefault(size, limit);
}

}  // namespace

int CRedHERONPFunc::OnConnectorChanged(ComponentRef changed) {
    constexpr const char* kFunction = "kq::CRedHERONPFunc::OnConnectorChanged";
    try {
        const int32_t head = changed.ReadInt();
        changed.EntryAt(ConnectorEntry::PinDescription).WriteString(SensorHeadName(head));
        if (!Nodes().sensorSelector) {
            return errNone;
        }
        const ComponentRef camera = CameraListOf(changed.GetParent());
        const CLockScope lock(RequestDataLock());
        // A switch that fails part way puts the camera back on its old head, where the tree, which takes the refused
        // write back, shows it; limits half read from the new head would be of neither.
        NodeWrites writes;
        writes.SetEntryIfKnown(Nodes().sensorSelector, head);
        UpdateAoiLimits(camera.ChildAt(CameraEntry::Aoi));
        UpdateGainAndExposureLimits(camera);
        RefreshPixelClockDictionary(camera.ChildAt(CameraEntry::PixelClock));
        if (const ComponentRef binning = SetupBinningModes(camera, /*writable=*/true);
            !binning.IsIntValueAcceptable(binning.ReadInt())) {
            binning.WriteString("Off");
        }
        RegisterExposureModeProperty(camera);
        UpdateTriggerDictionaries(camera, writes);
        writes.Keep();
        return errNone;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
        return errOperationFailed;
    } catch (const Ekq& exception) {
        Logger().logError("%s(%d): %s(%d).\n", kFunction, __LINE__, exception.what(), exception.Code());
        return exception.Code();
    }
}

void CRedHERONPFunc::UpdateAoiLimits(ComponentRef aoi) const {
    UpdateAxis(aoi.ChildAt(AoiEntry::X), aoi.ChildAt(AoiEntry::W), StandardFeatures().width, Nodes().widthMax);
    UpdateAxis(aoi.ChildAt(AoiEntry::Y), aoi.ChildAt(AoiEntry::H), StandardFeatures().height, Nodes().heightMax);
}

void CRedHERONPFunc::UpdateGainAndExposureLimits(ComponentRef camera) const {
    if (const ComponentRef gain = camera.ChildAt(CameraEntry::Gain); gain && Nodes().gain) {
        const double min = Nodes().gain->GetMin();
        const double max = Nodes().gain->GetMax();
        gain.WriteDouble(max, ValueIndex::Max).WriteDouble(min, ValueIndex::Min);
        for (int index = 0; index < gain.GetValueCount(); ++index) {
            if (const double value = gain.ReadDouble(index); value < min || value > max) {
                gain.WriteDouble(Limited(value, min, max), index);
            }
        }
    }
    if (const ComponentRef expose = camera.ChildAt(CameraEntry::Expose); expose && Nodes().exposureTime) {
        expose.WriteInt(ToInt32(Nodes().exposureTime->GetMax()), ValueIndex::Max);
        expose.WriteInt(ToInt32(Nodes().exposureTime->GetMin()), ValueIndex::Min).WriteInt(1, ValueIndex::Step);
        KeepWithinLimits(expose);
    }
}

void CRedHERONPFunc::RefreshPixelClockDictionary(ComponentRef property) const {
    if (!property || !Nodes().pixelClock) {
        return;
    }
    const int32_t previous = property.ReadInt();
    RegisterEnumPropertyFromNode(property.ClearDict(), Nodes().pixelClock, /*numericNames=*/true);
    property.WriteInt(property.IsIntValueAcceptable(previous) ? previous : ToInt32(Nodes().pixelClock->GetIntValue()));
}

void CRedHERONPFunc::UpdateTriggerDictionaries(ComponentRef camera, NodeWrites& writes) const {
    const ComponentRef controls = camera.ChildAt(CameraEntry::TriggerControls);
    for (const ComponentRef control : controls ? controls.Children() : std::vector<ComponentRef>()) {
        const int64_t selector = TriggerSelectorOf(control);
        const ComponentRef activation = control.ChildAt(TriggerControlEntry::Activation);
        writes.SetEntryIfKnown(Nodes().triggerSelector, selector);
        if (activation && Nodes().triggerActivation) {
            GenICamAdapter::UpdateEnumTranslationDict(activation, *Nodes().triggerActivation);
        }
        if (IsFrameStart(selector)) {
            UpdateTriggerModeDictionary(camera.ChildAt(CameraEntry::TriggerMode), activation,
                                        Nodes().SupportsTriggerWidth());
        }
    }
}

}  // namespace kq
