/*
 * Offers the scaler's settings and resizes images in software according to them. Preparing a
 * request copies what the setting asks for into the request's own scaler plan, where an element in
 * front may already have claimed the job. The outcome decides whether the worker runs, and
 * installing the buffer then describes the output in the worker's size. Preparing has to come
 * first, since the buffer step relies on the enabled state and the size it leaves in the worker.
 */
#include "processing/SoftScalerFunc.h"

namespace kq {
namespace {

using Entry = ImageDestinationEntry;
using prim::Interpolation;

constexpr Choice kInterpolations[] = {
    {"NearestNeighbor", Interpolation::Nearest}, {"Linear", Interpolation::Linear}, {"Cubic", Interpolation::Cubic}};

}  // namespace

CSoftScalerFunc::CSoftScalerFunc(CDriver& driver) : CWorkerFunc(driver) {
    const ComponentRef list = DestinationTemplate();
    AddEnum(list, {.name = "ScalerMode",
                   .position = Entry::ScalerMode,
                   .choices = kOffOn,
                   .value = 0,
                   .visibility = Visibility::Expert,
                   .doc = "Enables the scaling filter"})
        .AttachCallback(
            AddPlainHandler<&CSoftScalerFunc::ScalerModeChanged, errGeneral>(*this, "ScalerModeChangedHandler@ii"));
    AddEnum(list,
            {.name = "ScalerInterpolationMode",
             .position = Entry::ScalerInterpolationMode,
             .choices = kInterpolations,
             .value = Interpolation::Nearest,
             .visibility = Visibility::Expert,
             .doc = "The interpolation mode will only be taken into account when the scaling is done in software"});
    AddInt(list, {.name = "ImageWidth",
                  .position = Entry::ImageWidth,
                  .min = 64,
                  .max = INT32_MAX,
                  .step = 4,
                  .value = 640,
                  .visibility = Visibility::Expert,
                  .doc = "The desired width of the image after the scaling process"});
    AddInt(list, {.name = "ImageHeight",
                  .position = Entry::ImageHeight,
                  .min = 48,
                  .max = INT32_MAX,
                  .step = 4,
                  .value = 480,
                  .doc = "The desired height of the image after the scaling process"});
}

void CSoftScalerFunc::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef mode = EntryOf(request, Entry::ScalerMode);
    // Replacing the whole struct drops the size of an earlier setting, so nothing of it lingers
    // when the mode is off.
    data.notes = {.mode = mode.ReadInt()};
    if (data.notes.mode != 0) {
        data.notes.width = mode.EntryAt(Entry::ImageWidth).ReadInt();
        data.notes.height = mode.EntryAt(Entry::ImageHeight).ReadInt();
        data.worker.SetInterpolation(mode.EntryAt(Entry::ScalerInterpolationMode).ReadEnum<Interpolation>());
    }
}

int CSoftScalerFunc::Prepare(CProcHead& request) {
    CData& data = UpdatedData(request);
    // This refers to the plan inside the request and is no copy, so the code after the base call
    // sees what has been changed there in the meantime.
    ScalerPlan& plan = request.scaler = data.notes;
    data.worker.SetEnabled(plan.mode != 0);
    AskForFormatsOf(data.worker, request);
    if (const int refusal = CFuncObj::Prepare(request); refusal != errNone) {
        return refusal;
    }
    // The exchange runs only when scaling is wanted, and it claims the job: whoever finds
    // `decided` false scales, and the flag is true for the next to ask. If it was true already,
    // the worker is switched off here, although it was enabled while its formats were asked for.
    data.worker.SetEnabled(plan.mode != 0 && !std::exchange(plan.decided, true));
    data.worker.SetSize({plan.width, plan.height});
    CountOutputOf(data.worker, request);
    return errNone;
}

int CSoftScalerFunc::InstallBuffer(CProcHead& request) {
    // A worker that did not get the job in Prepare() is disabled, and the image is not reinstalled
    // in a new size.
    if (const CFltSoftScaler& worker = DataOf(request).worker; worker.IsEnabled()) {
        ReinstallImage(request, {.width = worker.GetSize().width, .height = worker.GetSize().height});
    }
    return CFuncObj::InstallBuffer(request);
}

int CSoftScalerFunc::ScalerModeChanged(ComponentRef mode) const {
    const bool on = mode.EntryAt(Entry::ScalerMode).ReadBool();
    for (const Entry entry : {Entry::ScalerInterpolationMode, Entry::ImageHeight, Entry::ImageWidth}) {
        mode.EntryAt(entry).SetVisible(on);
    }
    return errNone;
}

}  // namespace kq
