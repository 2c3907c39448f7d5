/*
 * Offers the channel split filter in the setting and runs its worker on the image. The constructor
 * creates the features, and PropertyChanged() shows those that matter for the current choice. When
 * a request is prepared, ReadSetting() configures the worker, and Prepare() then replaces the
 * request's current format with the one the split will produce. Execution is inherited and relies
 * on that preparation.
 */
#include "processing/ImageProcFuncChannelSplit.h"

namespace kq {
namespace {

enum class Entry { Enable, Mode, ChannelIndex };

constexpr Choice kModes[] = {{"Vertical", ChannelSplitMode::Vertical},
                             {"Horizontal", ChannelSplitMode::Horizontal},
                             {"ExtractSingle", ChannelSplitMode::ExtractSingle}};

}  // namespace

CImageProcFuncChannelSplit::CImageProcFuncChannelSplit(CDriver& driver) : CWorkerFunc(driver) {
    const ComponentRef handler =
        AddHandler<&CImageProcFuncChannelSplit::PropertyChanged>(*this, "ChannelSplitPropertyChangedHandler@ii");
    const ComponentRef list =
        AddList(ProcessingTemplate(), {.name = "ChannelSplit",
                                       .position = ImageProcessingEntry::ChannelSplit,
                                       .doc = "Features of this filter will allow to re-arrange pixel data of various "
                                              "multi-channel formats into a single channel buffer"});
    AddEnum(list, {.name = "ChannelSplitEnable",
                   .position = Entry::Enable,
                   .choices = kOnOff,
                   .value = 0,
                   .doc = "Enables the filter"})
        .AttachCallback(handler);
    // Mode and index are created hidden because the filter starts switched off and the handler is
    // not called until a property changes. The flags have to match what PropertyChanged() would
    // set for that state.
    AddEnum(list,
            {.name = "ChannelSplitMode",
             .position = Entry::Mode,
             .flags = kHiddenProperty,
             .choices = kModes,
             .value = ChannelSplitMode::Vertical,
             .doc = "Defines the way the data will be re-arranged. In 'Vertical' mode the channels will be re-arranged "
                    "one after the other thus the resulting image will have the same width but 'channel count' times "
                    "more lines then the input image. In 'Horizontal' mode, the resulting image will have the same "
                    "height but 'channel count' times more pixels per line. In 'ExtractSingle' only one selectable "
                    "channel will be extracted and forwarded."})
        .AttachCallback(handler);
    // Needs no handler, as no other feature's visibility depends on the index. The range 0 to 3
    // covers up to four channels.
    AddInt(list, {.name = "ChannelSplitChannelIndex",
                  .position = Entry::ChannelIndex,
                  .flags = kHiddenProperty,
                  .min = 0,
                  .max = 3,
                  .value = 0,
                  .doc = "If 'ChannelSplitMode' is set to 'ExtractSingle' this property will define which channel "
                         "shall be extracted."});
    SetTreeVisibility(list, Visibility::Expert);
}

void CImageProcFuncChannelSplit::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::ChannelSplit);
    data.worker.SetEnabled(list.ChildAt(Entry::Enable).ReadBool());
    data.worker.SetUp(list.ChildAt(Entry::Mode).ReadEnum<ChannelSplitMode>(),
                      list.ChildAt(Entry::ChannelIndex).ReadInt());
}

int CImageProcFuncChannelSplit::Prepare(CProcHead& request) {
    // The base has to go first: it refreshes the worker if the setting has changed and has the
    // elements in front prepared, which settles the format examined below.
    if (const int refusal = CWorkerFunc::Prepare(request); refusal != errNone) {
        return refusal;
    }
    // A reference, so that the assignment below reaches the request and the steps behind see the
    // format after the split.
    TBufferPixelFormat& format = request.formats.current;
    // The worker's accepted formats were a wish to the elements in front. If the image arrives in
    // another format, the format stays as it is.
    if (const CFltChannelSplit& worker = DataOf(request).worker; worker.IsEnabled() && worker.Accepts(format)) {
        format = CFltChannelSplit::OutputFormatFor(format);
    }
    return errNone;
}

// Serves both the switch and the mode. EntryAt() finds entries on the level of the changed
// component, so it does not matter which of the two was written.
int CImageProcFuncChannelSplit::PropertyChanged(ComponentRef changed) const try {
    const bool on = changed.EntryAt(Entry::Enable).ReadBool();
    const ComponentRef mode = changed.EntryAt(Entry::Mode).SetVisible(on);
    // With the filter on, the index shows for ExtractSingle and hides for Vertical and Horizontal.
    // With the filter off it hides whatever the mode is.
    changed.EntryAt(Entry::ChannelIndex)
        .SetVisible(on && mode.ReadEnum<ChannelSplitMode>() == ChannelSplitMode::ExtractSingle);
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncChannelSplit::PropertyChanged", exception);
}

}  // namespace kq
