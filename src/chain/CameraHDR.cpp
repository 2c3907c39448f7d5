// CCameraDeviceFuncObj: the features that all cameras with a high dynamic range share.

#include <algorithm>

#include "chain/CameraDeviceFuncObj.h"
#include "driver/Driver.h"

namespace kq {
namespace {

void CreateKneePoints(ComponentRef hdr, int maxKneePoints) {
    const int least = maxKneePoints > 0 ? 1 : 0;
    AddInt(hdr, {.name = "HDRKneePointCount",
                 .position = HDREntry::KneePointCount,
                 .flags = least > 0 ? ComponentFlag::ReadWriteFixed : ComponentFlag::ReadOnlyFixed,
                 .min = least,
                 .max = std::max(maxKneePoints, 0),
                 .value = least});
    if (least == 0) {
        return;
    }
    const ComponentRef points = AddList(hdr, {.name = "HDRKneePoints", .position = HDREntry::KneePoints});
    for (int index = 0; index < maxKneePoints; ++index) {
        const ComponentRef point = AddList(points, {.name = FormatString("HDRKneePoint-%d", index)});
        AddInt(point, {.name = "HDRExposure_ppm", .position = KneePointEntry::Exposure});
        AddInt(point, {.name = "HDRControlVoltage_mV", .position = KneePointEntry::ControlVoltage});
    }
}

}  // namespace

void CCameraDeviceFuncObj::RegisterHDRFeatures(IntOrEnum position, int maxKneePoints, int presetCount,
                                               bool withUserMode) try {
    const ComponentRef hdr = AddList(m_featuresList, {.name = "HDRControl", .position = position});
    AddEnum(hdr, {.name = "HDREnable", .position = HDREntry::Enable, .choices = kOffOn});
    const ComponentRef mode = AddEnum(hdr, {.name = "HDRMode", .position = HDREntry::Mode});
    for (int preset = 0; preset < presetCount; ++preset) {
        mode.AddDictEntry(FormatString("Fixed%d", preset), preset);
    }
    if (withUserMode) {
        mode.AddDictEntry("User", kHDRModeUser);
    }
    CreateKneePoints(hdr, maxKneePoints);
    SetTreeVisibility(hdr, Visibility::Guru);
    RegisterHDRFeaturesCustom(hdr);

    const ComponentRef handler = AddMethod<&CCameraDeviceFuncObj::CameraDeviceHDRPropChanged>(
        Driver().Templates().callbacks, *this, {"CameraDeviceHDRPropChangedStub@ii"});
    for (const HDREntry entry : {HDREntry::Enable, HDREntry::Mode, HDREntry::KneePointCount}) {
        hdr.ChildAt(entry).AttachCallback(handler);
    }
} catch (const Ekq& exception) {
    Logger().logError("%s: Failed to setup HDR related features. Exception handled: %s(%d)\n",
                      "kq::CCameraDeviceFuncObj::RegisterHDRFeatures", exception.what(), exception.Code());
}

int CCameraDeviceFuncObj::CameraDeviceHDRPropChanged(ComponentRef changed) const {
    const bool enabled = changed.EntryAt(HDREntry::Enable).ReadBool();
    const ComponentRef mode = changed.EntryAt(HDREntry::Mode).SetVisible(enabled);
    const bool user = enabled && mode.ReadInt() == kHDRModeUser;
    const int count = changed.EntryAt(HDREntry::KneePointCount).SetVisible(user).ReadInt();
    if (count > 0) {
        for (const ComponentRef point : changed.EntryAt(HDREntry::KneePoints).SetVisible(user).Children()) {
            const bool visible = user && point.Position() < count;
            VisitComponentTree(point, [visible](ComponentRef component) { component.SetVisible(visible); });
        }
    }
    return errNone;
}

}  // namespace kq
