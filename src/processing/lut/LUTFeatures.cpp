// The list "LUTOperations": its entries, and which of them show.

#include "processing/lut/ImageProcFuncLUT.h"

namespace kq {
namespace {

using Entry = LUTOperationsEntry;

constexpr Choice kModes[] = {
    {"Interpolated", LUTMode::Interpolated}, {"Gamma", LUTMode::Gamma}, {"Direct", LUTMode::Direct}};
constexpr Choice kInterpolationModes[] = {{"Threshold", LUTInterpolationMode::Threshold},
                                          {"Linear", LUTInterpolationMode::Linear},
                                          {"Cubic", LUTInterpolationMode::Cubic}};
// Hardware is missing here although PropertyChanged tests for it: a camera with a table of its own
// adds that choice.
constexpr Choice kImplementations[] = {{"Software", LUTImplementation::Software}};
// Each value packs the input depth into the upper 16 bits and the output depth into the lower
// ones, so "10To10" is 10 * 65536 + 10 = 655370. LUTMapping takes it apart again.
constexpr Choice kSoftwareMappings[] = {
    {"8To8", LUTMapping::Code(8, 8)}, {"10To10", LUTMapping::Code(10, 10)}, {"12To12", LUTMapping::Code(12, 12)}};
constexpr Choice kGammaModes[] = {{"Standard", GammaMode::Standard}, {"LinearStart", GammaMode::LinearStart}};

constexpr uint32_t kWithDefault = ComponentFlag::ReadWriteFixed | ComponentFlag::HasDefault;
constexpr uint32_t kValueList = kWithDefault | ComponentFlag::ValueList;

// The constructor turns each of these into a property of "LUTOperations". The position is what the
// rest of the code finds a property by, so it must agree with LUTOperationsEntry; the order in
// this array carries no meaning for those lookups.
constexpr EnumSpec kSwitches[] = {
    {.name = "LUTEnable",
     .position = Entry::Enable,
     .choices = kOffOn,
     .value = 0,
     .visibility = Visibility::Expert,
     .doc = "Enables the filter"},
    {.name = "LUTMode",
     .position = Entry::Mode,
     .choices = kModes,
     .value = LUTMode::Gamma,
     .visibility = Visibility::Expert,
     .doc = "Selects the mode the LUT filter is operated in"},
    {.name = "LUTInterpolationMode",
     .position = Entry::InterpolationMode,
     .choices = kInterpolationModes,
     .value = LUTInterpolationMode::Linear,
     .visibility = Visibility::Guru,
     .doc = "When 'LUTMode' is set to 'Interpolated' this will allow the selection of an interpolation mode"},
    {.name = "LUTImplementation",
     .position = Entry::Implementation,
     .choices = kImplementations,
     .value = LUTImplementation::Software,
     .visibility = Visibility::Guru,
     .doc = "Allows to define where the LUT operation shall take place"},
    // Unwritten, it takes the first mapping that the camera adds.
    {.name = "LUTMappingHardware",
     .position = Entry::MappingHardware,
     .visibility = Visibility::Guru,
     .doc = "Selects the LUT mapping for hardware based implementations"},
    {.name = "LUTMappingSoftware",
     .position = Entry::MappingSoftware,
     .choices = kSoftwareMappings,
     .value = LUTMapping::Code(8, 8),
     .visibility = Visibility::Guru,
     .doc = "Selects the LUT mapping for software based implementations"},
};

void AddGammaFeatures(ComponentRef table) {
    constexpr const char* kFormula =
        "The following formula is used for the gamma LUT calculation: (1 + GammaAlpha)*inputValue^(1/Gamma) - "
        "GammaAlpha";
    // The lower limit keeps the exponent 1 / gamma finite: it runs from 0.1 for gamma 10 up to 100
    // for gamma 0.01.
    AddDouble(table, {.name = "Gamma",
                      .position = LUTEntry::Gamma,
                      .min = 0.01,
                      .max = 10.0,
                      .step = 0.01,
                      .value = 1.0,
                      .visibility = Visibility::Expert,
                      .doc = kFormula});
    // Alpha leaves the top of the curve in place and pushes the dark end down. With alpha 0.5, a
    // power of 1 still gives 1 * 1.5 - 0.5 = 1, while a power of 0.2 gives -0.2, which the table
    // writer limits to 0.
    AddDouble(table, {.name = "GammaAlpha",
                      .position = LUTEntry::GammaAlpha,
                      .min = 0.0,
                      .max = 1.0,
                      .step = 0.001,
                      .value = 0.0,
                      .visibility = Visibility::Guru,
                      .doc = kFormula});
    AddEnum(table, {.name = "GammaMode",
                    .position = LUTEntry::GammaMode,
                    .choices = kGammaModes,
                    .value = GammaMode::Standard,
                    .visibility = Visibility::Guru,
                    .doc = "When 'LUTMode' is set to 'Gamma' this allows the selection of the gamma mode"});
    // The minimum of 1 matters: CalculateGammaLUT divides by this value. The maximum depends on
    // the mapping and is set by FitToMapping.
    AddInt(table, {.name = "GammaStartThreshold",
                   .position = LUTEntry::GammaStartThreshold,
                   .flags = kWithDefault,
                   .min = 1,
                   .value = 12,
                   .visibility = Visibility::Guru,
                   .doc = "This property defines the first input value, that shall be transformed to the corresponding "
                          "output using gamma correction in GammaMode = LinearStart. Values below that threshold will "
                          "be transformed using linear interpolation."});
}

// Adds a list of integers and writes its starting values. An empty list of values still gets room
// for one, as with DirectValues, whose real length comes from FitToMapping. The upper limit of the
// values is also left to that function.
void AddValueList(ComponentRef table, const char* name, LUTEntry position, std::initializer_list<int32_t> values,
                  const char* doc) {
    AddInt(table, {.name = name,
                   .position = position,
                   .flags = kValueList,
                   .count = std::max<size_t>(values.size(), 1),
                   .min = 0,
                   .visibility = Visibility::Expert,
                   .doc = doc})
        .WriteInts(values);
}

void AddValueFeatures(ComponentRef table) {
    // The count of 2 matches the two starting values of both lists below; change them together.
    // The maximum of 256 fits an 8 bit input and is replaced when FitToMapping runs, for example
    // by 1024 for "10To10".
    AddInt(table,
           {.name = "ValueCount",
            .position = LUTEntry::ValueCount,
            .flags = ComponentFlag::ReadWrite | ComponentFlag::HasDefault,
            .min = 1,
            .max = 256,
            .value = 2,
            .visibility = Visibility::Expert,
            .doc = "This property defines the number of input to output value pairs used for interpolated LUT modes."});
    AddValueList(table, "InputValues", LUTEntry::InputValues, {0, 255},
                 "This property contains the input values that shall be transformed to the corresponding output values "
                 "specified in the OutputValues property. Values between two value pairs will be interpolated with the "
                 "selected interpolation method.");
    // Together with the inputs 0 and 255 these outputs describe an inversion of an 8 bit image: in
    // linear mode, input 10 becomes 245.
    AddValueList(table, "OutputValues", LUTEntry::OutputValues, {255, 0},
                 "This property contains the output values for the corresponding input values specified in the "
                 "InputValues property. Values between two value pairs will be interpolated with the selected "
                 "interpolation method.");
    // No starting values are given because the length follows the mapping's input depth, one value
    // for each possible input.
    AddValueList(table, "DirectValues", LUTEntry::DirectValues, {},
                 "When 'LUTMode' is set to 'Direct' this allows a 1:1 access to the LUT values");
    AddString(table, {.name = "FileName",
                      .position = LUTEntry::FileName,
                      .visibility = Visibility::Expert,
                      .doc = "Selects the filename for import/export operations"});
}

// One description for all tables. The constructor binds it to FileImport for each of them, and
// FileImport finds its table as the parent of the method that was called.
constexpr MethodSpec kImport{
    .name = "Import@i",
    .position = LUTEntry::Import,
    .flags = ComponentFlag::ReadWrite,
    .visibility = Visibility::Expert,
    .doc =
        "Currently this operation will support *.csv-files with ',' or ';' as separators only. For 'LUTMode = Direct' "
        "use one output value per line, for 'LUTMode = Interpolated' use one pair of <inputValue><',' or "
        "';'><outputValue>(e.g. 2;3) per line"};

// Builds one "LUT-n" list with all its properties. The list has room for Import too, but the
// constructor adds that method, since it has to be bound to the object. Import must stay the last
// of LUTEntry, as the size of the list is taken from it: position 9 makes 10 entries.
ComponentRef AddTableList(ComponentRef tables, int index) {
    const std::string description = CImageProcFuncLUT::GetLUTDescription(index);
    const ComponentRef table = AddList(tables, {.name = "LUT-" + std::to_string(index),
                                                .position = index,
                                                .flags = ComponentFlag::ReadWriteFixed,
                                                .count = static_cast<size_t>(LUTEntry::Import) + 1,
                                                .visibility = Visibility::Expert,
                                                .doc = description,
                                                .caption = description});
    AddGammaFeatures(table);
    AddValueFeatures(table);
    return table;
}

// Length and permitted length are set to the same count, so a list is meant to hold exactly that
// many values.
void Resize(ComponentRef values, int count) {
    values.SetValueCount(count).SetMaxValueCount(count);
}

// Adjusts the limits of one table to the depths in use. For "12To12", DirectValues gets 4096
// values of at most 4095, ValueCount may go up to 4096, and the inputs and outputs of the pairs up
// to 4095.
void FitToMapping(ComponentRef table, LUTMapping mapping) {
    // Only DirectValues gets its length from the mapping. The two lists of pairs follow ValueCount
    // instead, through InterpolationValueCountChanged.
    Resize(table.ChildAt(LUTEntry::DirectValues), mapping.Size());
    for (const auto& [entry, max] : {std::pair{LUTEntry::GammaStartThreshold, mapping.MaxOutput()},
                                     {LUTEntry::DirectValues, mapping.MaxOutput()},
                                     {LUTEntry::ValueCount, mapping.Size()},
                                     {LUTEntry::OutputValues, mapping.MaxOutput()},
                                     {LUTEntry::InputValues, mapping.MaxInput()}}) {
        // ValueIndex::Max addresses the property's upper limit, not one of its values.
        table.ChildAt(entry).WriteInt(max, ValueIndex::Max);
    }
}

// Shared by ShowFeaturesOf and GammaModeChanged, so both apply the same condition to
// GammaStartThreshold.
bool StartsLinearly(ComponentRef table) {
    return table.ChildAt(LUTEntry::GammaMode).ReadEnum<GammaMode>() == GammaMode::LinearStart;
}

// Shows the entries that the mode makes use of and hides the others. Each entry of LUTEntry is
// listed, so switching modes leaves nothing visible from the mode before; a new entry needs a line
// here as well.
void ShowFeaturesOf(LUTMode mode, ComponentRef table) {
    const bool gamma = mode == LUTMode::Gamma;
    const bool direct = mode == LUTMode::Direct;
    const bool pairs = !gamma && !direct;
    // FileName and Import show in the same two modes that FileImport accepts. The threshold needs
    // gamma mode and the linear start together.
    for (const auto& [entry, visible] : {std::pair{LUTEntry::Gamma, gamma},
                                         {LUTEntry::GammaAlpha, gamma},
                                         {LUTEntry::GammaMode, gamma},
                                         {LUTEntry::GammaStartThreshold, gamma && StartsLinearly(table)},
                                         {LUTEntry::ValueCount, pairs},
                                         {LUTEntry::InputValues, pairs},
                                         {LUTEntry::OutputValues, pairs},
                                         {LUTEntry::DirectValues, direct},
                                         {LUTEntry::FileName, !gamma},
                                         {LUTEntry::Import, !gamma}}) {
        table.ChildAt(entry).SetVisible(visible);
    }
}

}  // namespace

// Creates the handlers first, because the properties below are given them as they are built. Then
// come the list, its switches, and one sublist for each table of the filter.
CImageProcFuncLUT::CImageProcFuncLUT(CDriver& driver) : CWorkerFunc(driver) {
    using Self = CImageProcFuncLUT;
    // Three of the handlers are ForgetTables under different names: these changes affect neither
    // visibility nor limits, so freeing the cached tables is all there is to do. The tables would
    // be recalculated without it, thanks to the change counter.
    const ComponentRef onGammaValue = AddHandler<&Self::ForgetTables>(*this, "LUTGammaValueHandler@ii");
    const ComponentRef onGammaMode = AddHandler<&Self::GammaModeChanged>(*this, "LUTGammaModeHandler@ii");
    const ComponentRef onInterpolation = AddHandler<&Self::ForgetTables>(*this, "LUTInterpolationModeHandler@ii");
    const ComponentRef onPairs = AddHandler<&Self::ForgetTables>(*this, "LUTInterpolationValuesHandler@ii");
    const ComponentRef onCount =
        AddHandler<&Self::InterpolationValueCountChanged>(*this, "LUTInterpolationValueCountHandler@ii");
    const ComponentRef onSwitch = AddHandler<&Self::PropertyChanged>(*this, "LUTOperationsPropHandler@ii");

    const ComponentRef list =
        AddList(ProcessingTemplate(),
                {.name = "LUTOperations",
                 .position = ImageProcessingEntry::LUTOperations,
                 .visibility = Visibility::Expert,
                 .doc = "Features of this filter will allow to apply various LUT operations to an image"});
    for (const EnumSpec& spec : kSwitches) {
        // The interpolation mode changes no limit and no other entry's visibility, so it only
        // clears the cache. Every other switch can do either and gets PropertyChanged.
        const bool isInterpolation = spec.position == IntOrEnum(Entry::InterpolationMode);
        AddEnum(list, spec).AttachCallback(isInterpolation ? onInterpolation : onSwitch);
    }
    const ComponentRef tables = AddList(list, {.name = "LUTs",
                                               .position = Entry::Tables,
                                               .flags = ComponentFlag::ReadWriteFixed,
                                               .count = CFltLUT::kTableCount,
                                               .visibility = Visibility::Expert,
                                               .doc = "Contains features that can be configured per LUT"});
    for (int index = 0; index < int{CFltLUT::kTableCount}; ++index) {
        const ComponentRef table = AddTableList(tables, index);
        AddMethod<&Self::FileImport>(table, *this, kImport);
        // Attached after AddTableList has written the starting values, so writing those calls none
        // of these handlers. DirectValues needs none: a change to it is noticed through the change
        // counter in TablesOf.
        for (const auto& [entry, handler] : {std::pair{LUTEntry::Gamma, onGammaValue},
                                             {LUTEntry::GammaAlpha, onGammaValue},
                                             {LUTEntry::GammaMode, onGammaMode},
                                             {LUTEntry::GammaStartThreshold, onGammaValue},
                                             {LUTEntry::ValueCount, onCount},
                                             {LUTEntry::InputValues, onPairs},
                                             {LUTEntry::OutputValues, onPairs}}) {
            table.ChildAt(entry).AttachCallback(handler);
        }
    }
}

// Serves as both the description and the caption of a table. The index selects the channel, 1
// being RED or Y; one outside 0 to 3 gives the sentence without a channel instead of reading past
// the array.
std::string CImageProcFuncLUT::GetLUTDescription(int index) {
    constexpr const char* kChannels[] = {
        "GREY channel for MONO images or the GREEN channel of the RED-GREEN lines for bayer images",
        "RED channel for RGB or bayer images or the Y channel for YUV images",
        "GREEN channel for RGB images, the U channel for YUV images or the GREEN channel of the BLUE-GREEN lines for "
        "bayer images",
        "BLUE channel for RGB or bayer images or the V channel for YUV images"};
    const bool known = index >= 0 && index < std::ssize(kChannels);
    return std::string("This LUT will be applied to the ") + (known ? kChannels[index] : "");
}

int CImageProcFuncLUT::GammaModeChanged(ComponentRef mode) const try {
    // EntryAt, called on a property, finds its siblings, whereas ChildAt looks below a list. The
    // gamma mode's parent is the table that StartsLinearly expects.
    mode.EntryAt(LUTEntry::GammaStartThreshold).SetVisible(StartsLinearly(mode.GetParent()));
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncLUT::GammaModeChanged", exception);
}

// Keeps the two lists of pairs as long as ValueCount says, since input n belongs to output n.
// Raising the count from 2 to 5 gives both lists five values. A failure is logged and returned as
// a code, not thrown to the caller.
int CImageProcFuncLUT::InterpolationValueCountChanged(ComponentRef count) const try {
    for (const LUTEntry values : {LUTEntry::OutputValues, LUTEntry::InputValues}) {
        Resize(count.EntryAt(values), count.ReadInt());
    }
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncLUT::InterpolationValueCountChanged", exception);
}

// Works out visibility and limits anew from the current values, whichever switch has changed. It
// can therefore serve several properties, provided that each is a direct child of "LUTOperations",
// because the siblings and the parent are reached from the one passed in.
int CImageProcFuncLUT::PropertyChanged(ComponentRef changed) const try {
    const bool on = changed.EntryAt(Entry::Enable).ReadBool();
    const auto mode = changed.EntryAt(Entry::Mode).ReadEnum<LUTMode>();
    const bool inCamera =
        changed.EntryAt(Entry::Implementation).ReadEnum<LUTImplementation>() == LUTImplementation::Hardware;
    // With the filter off, everything listed here is hidden. Enable is left out on purpose: hidden
    // along with the rest, it could not be used to switch the filter on again. Of the two
    // mappings, only the one belonging to the chosen implementation shows.
    for (const auto& [entry, applies] : {std::pair{Entry::Mode, true},
                                         {Entry::InterpolationMode, mode == LUTMode::Interpolated},
                                         {Entry::Implementation, true},
                                         {Entry::MappingHardware, inCamera},
                                         {Entry::MappingSoftware, !inCamera},
                                         {Entry::Tables, true}}) {
        changed.EntryAt(entry).SetVisible(on && applies);
    }
    // Changing the implementation also changes which mapping counts, so the limits are fitted on
    // each call. This happens with the filter off too, and the tables have the right limits once
    // it is switched on.
    const LUTMapping mapping = MappingOf(changed.GetParent());
    for (const ComponentRef table : changed.EntryAt(Entry::Tables).Children()) {
        table.SetVisible(on);
        FitToMapping(table, mapping);
        ShowFeaturesOf(mode, table);
    }
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CImageProcFuncLUT::PropertyChanged", exception);
}

}  // namespace kq
