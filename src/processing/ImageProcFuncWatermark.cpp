/*
 * Offers a watermark in the setting and describes it to the worker that draws it into the image.
 * The constructor builds the features from two tables and attaches one handler to those that
 * decide what else is visible. ReadSetting() collects the features into one setup and takes a
 * user's value only where the matching mode says "User". PropertyChanged() follows the same rule,
 * through IsUsers(), to show just the values that take effect. Preparation and execution are
 * inherited.
 */
#include "processing/ImageProcFuncWatermark.h"

#include <algorithm>

namespace kq {
namespace {

// The enumerators are the features' positions in the list, and each mode stands directly in front
// of the values it governs. An insertion in the middle moves all features behind it, and with them
// the positions that clients use.
enum class Entry {
    Enable,
    Layout,
    PositionMode,
    PositionUserX,
    PositionUserY,
    ColorMode,
    ColorUser,
    ThicknessMode,
    ThicknessUser,
};

/// The values of "WatermarkPositionMode" and "WatermarkThicknessMode".
enum class Source { Standard, User };

constexpr Choice kLayouts[] = {{"Cross-hair", WatermarkLayout::CrossHair}};
constexpr Choice kPositionModes[] = {{"Centered", Source::Standard}, {"User", Source::User}};
constexpr Choice kColorModes[] = {{"Standard", WatermarkColorMode::Standard},
                                  {"Inverted", WatermarkColorMode::Inverted},
                                  {"User", WatermarkColorMode::User}};
constexpr Choice kThicknessModes[] = {{"Standard", Source::Standard}, {"User", Source::User}};

// Holds the positions 0, 1, 2, 5 and 7, while kNumbers holds 3, 4, 6 and 8. Since the tables are
// worked off one after the other, the order of creation is not the order in the list, and each
// entry has to state its position.
constexpr EnumSpec kChoices[] = {
    {.name = "WatermarkEnable", .position = Entry::Enable, .choices = kOffOn, .value = 0, .doc = "Enables the filter"},
    {.name = "WatermarkLayout",
     .position = Entry::Layout,
     .choices = kLayouts,
     .value = WatermarkLayout::CrossHair,
     .doc = "Allows the selection of the layout for the watermark to be added to the image"},
    {.name = "WatermarkPositionMode",
     .position = Entry::PositionMode,
     .choices = kPositionModes,
     .value = Source::Standard,
     .doc = "Allows the selection of the position for the watermark to be added to the image"},
    {.name = "WatermarkColorMode",
     .position = Entry::ColorMode,
     .choices = kColorModes,
     .value = WatermarkColorMode::Standard,
     .doc = "This property allows to define how the watermark is generated. 'Standard' will add 25% of the current "
            "pixel formats value range to each pixel belonging to the watermark(this can result in clipping effects), "
            "'Inverted' will invert all pixels in the image belonging to the watermark and 'User' will replace all "
            "pixels by a user defined value"},
    {.name = "WatermarkThicknessMode",
     .position = Entry::ThicknessMode,
     .choices = kThicknessModes,
     .value = Source::Standard,
     .doc = "Allows the selection of the thickness for the watermark to be added to the image"},
};

// The positions have no upper limit of their own, as the image's size is not known here. The
// colour is a list with one value per channel, and its length is taken from the worker's setup so
// that both agree. Its format shows the largest value, 65535, as 0xffff.
constexpr IntSpec kNumbers[] = {
    {.name = "WatermarkPositionUserX",
     .position = Entry::PositionUserX,
     .min = 0,
     .max = INT32_MAX,
     .value = 0,
     .doc = "When 'WatermarkPositionMode' is set to 'User' this allows to define the X-position of the watermark"},
    {.name = "WatermarkPositionUserY",
     .position = Entry::PositionUserY,
     .min = 0,
     .max = INT32_MAX,
     .value = 0,
     .doc = "When 'WatermarkPositionMode' is set to 'User' this allows to define the Y-position of the watermark"},
    {.name = "WatermarkColorUser",
     .position = Entry::ColorUser,
     .flags = ComponentFlag::ReadWriteFixed | ComponentFlag::ValueList,
     .count = std::tuple_size_v<decltype(WatermarkSetup::userColor)>,
     .format = "0x%04x",
     .min = 0,
     .max = UINT16_MAX,
     .value = 0,
     .doc = "This property allows to define a custom intensity per channel for the watermark. Values larger then the "
            "max. value of the corresponding channel will get truncated"},
    {.name = "WatermarkThicknessUser",
     .position = Entry::ThicknessUser,
     .min = 1,
     .max = 500,
     .value = 1,
     .doc = "When 'WatermarkThicknessMode' is set to 'User' this allows to define the thickness of the watermark"},
};

bool IsUsers(ComponentRef list, Entry mode) {
    // Two enumerations meet here: the colour mode has its own User value, while position and
    // thickness share Source, where User is 1. Comparing the colour mode with Source::User could
    // match a different colour mode. A further mode with its own enumeration needs a case here.
    const IntOrEnum user = mode == Entry::ColorMode ? IntOrEnum(WatermarkColorMode::User) : Source::User;
    return list.ChildAt(mode).ReadInt() == user;
}

}  // namespace

CImageProcFuncWatermark::CImageProcFuncWatermark(CDriver& driver) : CWorkerFunc(driver) {
    const ComponentRef handler =
        AddHandler<&CImageProcFuncWatermark::PropertyChanged>(*this, "WatermarkPropHandler@ii");
    const ComponentRef list =
        AddList(ProcessingTemplate(), {.name = "WatermarkGenerator",
                                       .position = ImageProcessingEntry::WatermarkGenerator,
                                       .doc = "Features of this filter will allow to add a watermark to an image"});
    for (const EnumSpec& spec : kChoices) {
        AddEnum(list, spec);
    }
    for (const IntSpec& spec : kNumbers) {
        AddInt(list, spec);
    }
    SetTreeVisibility(list, Visibility::Expert);
    // These four decide what is visible; the layout and the numbers do not, so they get no
    // handler. The loop has to follow the creation of the features, because it looks them up by
    // position.
    for (const Entry entry : {Entry::Enable, Entry::PositionMode, Entry::ColorMode, Entry::ThicknessMode}) {
        list.ChildAt(entry).AttachCallback(handler);
    }
}

void CImageProcFuncWatermark::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::WatermarkGenerator);
    data.worker.SetEnabled(list.ChildAt(Entry::Enable).ReadBool());
    // The worker keeps its former setup while it is disabled. Switching the filter on changes the
    // setting, so the features are read before they are needed.
    if (!data.worker.IsEnabled()) {
        return;
    }
    // What is not assigned below keeps the default of WatermarkSetup. That is how the worker
    // learns of a standard position or thickness: no user's value is passed, even if the property
    // holds one.
    WatermarkSetup setup{.layout = list.ChildAt(Entry::Layout).ReadEnum<WatermarkLayout>(),
                         .colorMode = list.ChildAt(Entry::ColorMode).ReadEnum<WatermarkColorMode>()};
    if (IsUsers(list, Entry::PositionMode)) {
        setup.centre = {list.ChildAt(Entry::PositionUserX).ReadInt(), list.ChildAt(Entry::PositionUserY).ReadInt()};
    }
    if (IsUsers(list, Entry::ColorMode)) {
        const std::vector<int32_t> color = list.ChildAt(Entry::ColorUser).ReadIntVector();
        // The shorter of the two lengths limits the copy. Were the property to hold 2 values, the
        // first 2 channels would be set and the others would keep their default; surplus values
        // are dropped.
        std::copy_n(color.begin(), std::min(color.size(), setup.userColor.size()), setup.userColor.begin());
    }
    if (IsUsers(list, Entry::ThicknessMode)) {
        setup.thickness = list.ChildAt(Entry::ThicknessUser).ReadInt();
    }
    data.worker.SetUp(setup);
}

// Starts from the parent list, so the result is the same whichever of the four features was
// changed, and IsUsers() can be given the list it expects.
int CImageProcFuncWatermark::PropertyChanged(ComponentRef changed) const try {
    const ComponentRef list = changed.GetParent();
    const bool on = list.ChildAt(Entry::Enable).ReadBool();
    // The switch itself is left out, as it has to stay visible for the filter to be turned on
    // again.
    for (const Entry entry : {Entry::Layout, Entry::PositionMode, Entry::ColorMode, Entry::ThicknessMode}) {
        list.ChildAt(entry).SetVisible(on);
    }
    // Pairs each user's value with the mode that governs it. The first pair names its type so that
    // the others can be written in plain braces.
    for (const auto& [entry, mode] : {std::pair{Entry::PositionUserX, Entry::PositionMode},
                                      {Entry::PositionUserY, Entry::PositionMode},
                                      {Entry::ColorUser, Entry::ColorMode},
                                      {Entry::ThicknessUser, Entry::ThicknessMode}}) {
        // With the filter on, the position mode at User and the colour mode at Standard, both
        // coordinates are shown and the colour is hidden. With the filter off, all four values are
        // hidden, whatever their modes say.
        list.ChildAt(entry).SetVisible(on && IsUsers(list, mode));
    }
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncWatermark::PropertyChanged", exception);
}

}  // namespace kq
