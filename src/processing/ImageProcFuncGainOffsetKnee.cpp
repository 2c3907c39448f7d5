/*
 * Offers a master offset and a gain and offset per channel in the setting, and hands them to the
 * worker that applies them. The constructor creates one sublist per channel, and ReadSetting()
 * walks the same structure by position to fill one setup for the worker. Preparation and execution
 * are inherited, since the step leaves the image's format as it is. The handler merely shows or
 * hides features and does not touch the worker.
 */
#include "processing/ImageProcFuncGainOffsetKnee.h"

namespace kq {
namespace {

enum class Entry { Enable, MasterOffset, Channels };
// Count is not a feature. It gives the size of a channel's list, here 2, so a new entry belongs in
// front of it.
enum class ChannelEntry { Gain, Offset, Count };

// Shared by the master offset and the channels' offsets, which keeps their range and display
// alike. Two decimals are enough to show a step of 0.05: 12.5 is displayed as "12.50 %".
void CreateOffset(ComponentRef list, const char* name, IntOrEnum position, TextArg doc = {}) {
    AddDouble(list, {.name = name,
                     .position = position,
                     .format = "%.2f %%",
                     .min = -100.0,
                     .max = 100.0,
                     .step = 0.05,
                     .value = 0.0,
                     .doc = doc});
}

}  // namespace

CImageProcFuncGainOffsetKnee::CImageProcFuncGainOffsetKnee(CDriver& driver) : CWorkerFunc(driver) {
    const ComponentRef list = AddList(
        ProcessingTemplate(), {.name = "GainOffsetKnee",
                               .position = ImageProcessingEntry::GainOffsetKnee,
                               .doc = "Features of this filter will allow to apply different gains, offsets and "
                                      "knee points to all channels of an image"});
    AddEnum(list, {.name = "GainOffsetKneeEnable",
                   .position = Entry::Enable,
                   .choices = kOnOff,
                   .value = 0,
                   .doc = "Enables the filter"})
        .AttachCallback(
            AddHandler<&CImageProcFuncGainOffsetKnee::PropertyChanged>(*this, "GainOffsetKneePropHandler@ii"));
    CreateOffset(list, "GainOffsetKneeMasterOffset_pc", Entry::MasterOffset,
                 "Defines the master offset(in percent) of this filter");

    const ComponentRef channels = AddList(list, {.name = "GainOffsetKneeChannels",
                                                 .position = Entry::Channels,
                                                 .flags = ComponentFlag::ReadWriteFixed,
                                                 .count = GainOffsetSetup::kChannels});
    for (int index = 0; index < GainOffsetSetup::kChannels; ++index) {
        // Passing true for bayer gives the two kinds of green their own descriptions, channel 1
        // for the red-green lines and channel 3 for the blue-green lines.
        const ComponentRef channel = AddChannelList(channels, index, ChannelEntry::Count, true);
        // The step is 1/16, which makes 160 steps from 0 to 10. Four decimals display each of them
        // exactly, such as 1.0625 after the default of 1.
        AddDouble(channel, {.name = "Gain",
                            .position = ChannelEntry::Gain,
                            .format = "%.4f",
                            .min = 0.0,
                            .max = 10.0,
                            .step = 0.0625,
                            .value = 1.0});
        CreateOffset(channel, "Offset_pc", ChannelEntry::Offset);
    }
    SetTreeVisibility(list, Visibility::Expert);
}

void CImageProcFuncGainOffsetKnee::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::GainOffsetKnee);
    data.worker.SetEnabled(list.ChildAt(Entry::Enable).ReadBool());
    // A disabled worker keeps its former setup. Nothing is lost by that, because switching the
    // filter on changes the setting and brings the next request here again.
    if (!data.worker.IsEnabled()) {
        return;
    }
    GainOffsetSetup setup{.masterOffset_pc = list.ChildAt(Entry::MasterOffset).ReadDouble()};
    for (int index = 0; index < GainOffsetSetup::kChannels; ++index) {
        const ComponentRef channel = list.ChildAt(Entry::Channels).ChildAt(index);
        setup.gains[index] = channel.ChildAt(ChannelEntry::Gain).ReadDouble();
        setup.offsets_pc[index] = channel.ChildAt(ChannelEntry::Offset).ReadDouble();
    }
    data.worker.SetUp(setup);
}

int CImageProcFuncGainOffsetKnee::PropertyChanged(ComponentRef changed) const try {
    const bool on = changed.EntryAt(Entry::Enable).ReadBool();
    changed.EntryAt(Entry::MasterOffset).SetVisible(on);
    // The channels are nested two levels deep, so the whole tree has to be visited, whereas the
    // master offset is a single property.
    SetTreeVisible(changed.EntryAt(Entry::Channels), on);
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncGainOffsetKnee::PropertyChanged", exception);
}

}  // namespace kq
