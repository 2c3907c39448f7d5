/*
 * Offers mirroring of the whole image or of single channels in the setting, and tells the worker
 * which mode to use for each channel. ReadSetting() reduces the global mode, the channels' modes
 * and the older property "MirrorMode" to one array of modes, and the worker is enabled if any of
 * them is on. Preparation and execution are inherited. The handler shows either the global mode or
 * the channel lists, depending on the operation mode.
 */
#include "processing/ImageProcFuncMirror.h"

namespace kq {
namespace {

enum class Entry { OperationMode, ModeGlobal, Channels };
enum class OperationMode { Global, ChannelBased };

// Taken from the worker's array, so that the channel lists in the setting and the modes handed
// over have the same size.
constexpr int kChannelCount = std::tuple_size_v<CFltMirror::Modes>;
constexpr Choice kOperationModes[] = {{"Global", OperationMode::Global}, {"ChannelBased", OperationMode::ChannelBased}};
// The property is created with CombinableBits, so TopDown and LeftRight can be set together. Such
// a value matches none of these choices, which is why ReadSetting() reads plain integers and not
// an enumeration.
constexpr Choice kMirrorModes[] = {{"Off", mmOff}, {"TopDown", mmTopDown}, {"LeftRight", mmLeftRight}};

ComponentRef CreateMirrorModeProperty(ComponentRef list, const char* name, IntOrEnum position, const char* doc) {
    return AddEnum(list, {.name = name,
                          .position = position,
                          .flags = ComponentFlag::ReadWriteFixed | ComponentFlag::CombinableBits,
                          .choices = kMirrorModes,
                          .value = mmOff,
                          .doc = doc});
}

}  // namespace

CImageProcFuncMirror::CImageProcFuncMirror(CDriver& driver) : CWorkerFunc(driver) {
    // Stays in the setting, hidden, because ReadSetting() still honours a value written to it.
    CreateMirrorModeProperty(
        ProcessingTemplate(), "MirrorMode", ImageProcessingEntry::MirrorMode,
        "This feature has been declared deprecated. Use the features grouped under the list 'Mirror' instead")
        .SetVisible(false);
    const ComponentRef list = AddList(
        ProcessingTemplate(),
        {.name = "Mirror",
         .position = ImageProcessingEntry::Mirror,
         .doc = "Features of this filter will allow to flip channels of an image vertically and/or horizontally"});
    AddEnum(list,
            {.name = "MirrorOperationMode",
             .position = Entry::OperationMode,
             .choices = kOperationModes,
             .value = OperationMode::Global,
             .doc = "When set to global, 'MirrorModeGlobal' will be applied to ALL channels of the image, when set "
                    "to 'ChannelBased' each channel of the image get have a different mirror mode."})
        .AttachCallback(
            AddHandler<&CImageProcFuncMirror::MirrorOperationModeChanged>(*this, "MirrorOperationModeHandler@ii"));
    CreateMirrorModeProperty(list, "MirrorModeGlobal", Entry::ModeGlobal,
                             "Defines the global mirror mode to be applied to all channels of the image");

    const ComponentRef channels =
        AddList(list, {.name = "MirrorChannels",
                       .position = Entry::Channels,
                       .flags = ComponentFlag::ReadWriteFixed,
                       .count = kChannelCount,
                       .doc = "Contains features that can be configured per channel of the input image"});
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Each channel list holds this one property, at position 0. ReadSetting() relies on that
        // when it takes the list's first child.
        CreateMirrorModeProperty(AddChannelList(channels, channel, 1, false), "MirrorMode", 0,
                                 "Defines the mirror mode to be applied to this channel of the image");
    }
}

void CImageProcFuncMirror::ReadSetting(const CProcHead& request, CData& data) {
    // Value-initialised, so all its modes are 0. The comparisons below therefore count on mmOff
    // being 0.
    constexpr CFltMirror::Modes kAllOff{};
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::Mirror);
    CFltMirror::Modes modes{};
    if (list.ChildAt(Entry::OperationMode).ReadEnum<OperationMode>() == OperationMode::Global) {
        modes.fill(list.ChildAt(Entry::ModeGlobal).ReadInt());
    } else {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            modes[channel] = list.ChildAt(Entry::Channels).ChildAt(channel).FirstChild().ReadInt();
        }
    }
    // The list "Mirror" takes precedence. If all its modes are off, a "MirrorMode" of TopDown
    // applies to every channel; if just one channel is set to LeftRight, "MirrorMode" is ignored
    // altogether.
    if (modes == kAllOff) {
        // "MirrorMode" stands beside the list and not in it, hence EntryAt() and not ChildAt().
        modes.fill(list.EntryAt(ImageProcessingEntry::MirrorMode).ReadInt());
    }
    data.worker.SetModes(modes);
    data.worker.SetEnabled(modes != kAllOff);
}

// The changed component is the operation mode itself. Hiding a feature does not reset it, so the
// values of the other mode are still there when the client switches back.
int CImageProcFuncMirror::MirrorOperationModeChanged(ComponentRef mode) const try {
    const bool global = mode.ReadEnum<OperationMode>() == OperationMode::Global;
    SetTreeVisible(mode.EntryAt(Entry::Channels), !global);
    mode.EntryAt(Entry::ModeGlobal).SetVisible(global);
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncMirror::MirrorOperationModeChanged", exception);
}

}  // namespace kq
