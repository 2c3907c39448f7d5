/*
 * Merges up to three colour matrices into one of three rows and four columns, which the filter
 * applies to the image. The work is split in two by the setting: a change of a property makes the
 * handler compute the product and write it to the result rows, and a request with a changed
 * setting merely copies these rows into its filter. The Group constants tie both halves together,
 * since creating, showing, reading and writing the properties all find them by the positions given
 * there.
 */
#include "processing/ColorTwistFunc.h"

#include <algorithm>

#include "filters/Matrix.h"

namespace kq {
namespace {

constexpr int kColors = 3;
// The fourth value of a row, which only the twist and the result have.
constexpr int kOffsetColumn = 3;
constexpr int kUserMode = 0;  // the presets follow

struct Preset {
    const char* name;
    double rows[kColors][kColors];
};

// Stored settings hold these names, with their mix of '-' and '_'.
constexpr Preset kInputPresets[] = {
    {"kqRedHERON-Q450bM_WPPLS",
     {{0.65724, 0.2642, 0.07857}, {0.23601, 0.92376, -0.15977}, {0.07757, -0.31273, 1.23516}}},
    {"kqRedHERON_Q450bM_LS", {{0.65759, 0.26242, 0.03913}, {0.23603, 0.92367, -0.16165}, {0.07909, -0.3204, 1.06522}}},
};

// The place of a preset in its table decides its mode value, which starts at 1: "XYZTosRGB_D50" is
// 2. Inserting an entry shifts the values of those behind it.
constexpr Preset kOutputPresets[] = {
    {"XYZToAdobeRGB_D50",
     {{1.9624274, -0.6105343, -0.3413404}, {-0.9787684, 1.9161415, 0.033454}, {0.0286869, -0.1406752, 1.3487655}}},
    {"XYZTosRGB_D50",
     {{3.1338561, -1.6168667, -0.4906146}, {-0.9787684, 1.9161415, 0.033454}, {0.0719453, -0.2289914, 1.4052427}}},
    {"XYZToWideGamutRGB_D50",
     {{1.4628067, -0.1840623, -0.2743606}, {-0.5217933, 1.4472381, 0.0677227}, {0.0349342, -0.096893, 1.2884099}}},
    {"XYZToAdobeRGB_D65",
     {{2.041369, -0.5649464, -0.3446944}, {-0.969266, 1.8760108, 0.041556}, {0.0134474, -0.1183897, 1.0154096}}},
    {"XYZTosRGB_D65",
     {{3.2404542, -1.5371385, -0.4985314}, {-0.969266, 1.8760108, 0.041556}, {0.0556434, -0.2040259, 1.0572252}}},
};

/// Consecutive entries of "ColorTwist": a switch if it is editable, a mode if it has presets, and three rows.
struct Group {
    const char* name;
    // The groups must neither overlap nor leave gaps: the input takes 0 to 4, the twist 5 to 8,
    // the output 9 to 13 and the result 14 to 16. An entry added to one group moves all later
    // ones.
    int firstEntry;
    size_t columns;
    std::span<const Preset> presets;
    bool editable = true;
    // The rows accept values from -limit to limit. Products can leave the range of their factors:
    // 20 in the twist times 10 in the input gives 200.
    double limit = 100.0;

    // Meaningful only for an editable group with presets.
    int ModeEntry() const { return firstEntry + 1; }
    // Skips the switch and the mode where they exist. Row 0 of the input is at 0 + 1 + 1 = 2, row
    // 2 of the twist at 5 + 1 + 0 + 2 = 8, and row 0 of the result at 14.
    int RowEntry(int row) const { return firstEntry + (editable ? 1 : 0) + (presets.empty() ? 0 : 1) + row; }

    // Not for the result, whose first entry is a row and not a switch.
    bool IsOn(ComponentRef list) const { return list.ChildAt(firstEntry).ReadBool(); }
    int Mode(ComponentRef list) const { return presets.empty() ? kUserMode : list.ChildAt(ModeEntry()).ReadInt(); }
};

constexpr Group kInput{"ColorTwistInputCorrectionMatrix", 0, kColors, kInputPresets};
constexpr Group kTwist{"ColorTwist", 5, kColors + 1};
constexpr Group kOutput{"ColorTwistOutputCorrectionMatrix", 9, kColors, kOutputPresets};
// Must stay the last group, because the constructor attaches the handler to every entry below its
// first one.
constexpr Group kResult{
    .name = "ColorTwistResultingMatrix", .firstEntry = 14, .columns = kColors + 1, .editable = false, .limit = 10000.0};

// The groups that have a switch. The order does not matter to the loops over them;
// WriteResultingMatrix() sets the order of multiplication itself.
constexpr Group kFactors[] = {kInput, kTwist, kOutput};

void CreateMatrixProperties(ComponentRef list, const Group& group) {
    const std::string name = group.name;
    if (group.editable) {
        AddEnum(list, {.name = name + "Enable", .position = group.firstEntry, .choices = kOffOn, .value = 0});
    }
    if (!group.presets.empty()) {
        const ComponentRef mode = AddEnum(list, {.name = name + "Mode", .position = group.ModeEntry()});
        int value = kUserMode;
        mode.AddDictEntry("User", value);
        for (const Preset& preset : group.presets) {
            mode.AddDictEntry(preset.name, ++value);
        }
        // The first preset is selected from the start, but it has no effect until the group is
        // switched on.
        mode.WriteInt(kUserMode + 1);
    }
    // Each row starts with zeros and a 1 on the diagonal. The result thus begins as the identity,
    // which matches three groups that are off, before the handler has ever run.
    for (int row = 0; row < kColors; ++row) {
        AddDouble(list, {.name = FormatString("%sRow%d", group.name, row),
                         .position = group.RowEntry(row),
                         .flags = ComponentFlag::ValueList |
                                  (group.editable ? ComponentFlag::ReadWriteFixed : ComponentFlag::ReadOnlyFixed),
                         .count = group.columns,
                         .format = "%8.3f",
                         .min = -group.limit,
                         .max = group.limit,
                         .step = 0.001,
                         .value = 0.0})
            .WriteDouble(1.0, row);
    }
}

// Rows are hidden while a preset is selected, since MatrixOf() then ignores them. The twist has no
// presets and counts as being in user mode.
void ShowWhatApplies(ComponentRef list, const Group& group) {
    const bool on = group.IsOn(list);
    if (!group.presets.empty()) {
        list.ChildAt(group.ModeEntry()).SetVisible(on);
    }
    for (int row = 0; row < kColors; ++row) {
        list.ChildAt(group.RowEntry(row)).SetVisible(on && group.Mode(list) == kUserMode);
    }
}

/// The identity for a group that is off.
Matrix MatrixOf(ComponentRef list, const Group& group) {
    const bool on = group.IsOn(list);
    const int mode = group.Mode(list);
    Matrix matrix(kColors, kColors);
    for (int row = 0; row < kColors; ++row) {
        for (int column = 0; column < kColors; ++column) {
            if (!on) {
                // Mode n stands for presets[n - 1], so the input with its two presets accepts 1
                // and 2 here. Any other value falls back to the rows.
                matrix(row, column) = row == column ? 1.0 : 0.0;
            } else if (mode > kUserMode && mode <= std::ssize(group.presets)) {
                matrix(row, column) = group.presets[mode - 1].rows[row][column];
            } else {
                // Reads three columns even for the twist; its offsets are handled in
                // WriteResultingMatrix().
                matrix(row, column) = list.ChildAt(group.RowEntry(row)).ReadDouble(column);
            }
        }
    }
    return matrix;
}

/// The offsets are carried over as they are: the output correction does not act on them.
void WriteResultingMatrix(ComponentRef list) {
    // The factors do not commute. With the input correction on the right, a colour taken as a
    // column meets it first, then the twist, then the output correction.
    const Matrix product = MatrixMultiplyStrassen(
        MatrixMultiplyStrassen(MatrixOf(list, kOutput), MatrixOf(list, kTwist)), MatrixOf(list, kInput));
    for (int row = 0; row < kColors; ++row) {
        const ComponentRef values = list.ChildAt(kResult.RowEntry(row));
        for (int column = 0; column < kColors; ++column) {
            values.WriteDouble(product(row, column), column);
        }
        // The twist rows may hold offsets while their switch is off, and these must not reach the
        // result.
        const double offset = kTwist.IsOn(list) ? list.ChildAt(kTwist.RowEntry(row)).ReadDouble(kOffsetColumn) : 0.0;
        values.WriteDouble(offset, kOffsetColumn);
    }
}

}  // namespace

CColorTwistFunc::CColorTwistFunc(CDriver& driver) : CWorkerFunc(driver) {
    const ComponentRef list =
        AddList(ProcessingTemplate(), {.name = "ColorTwist",
                                       .position = ImageProcessingEntry::ColorTwist,
                                       .doc = "Features in this list will allow to apply various color transformation "
                                              "matrices. CODE UNDER DEVELOPMENT. SUBJECT TO CHANGE!",
                                       .caption = "UNDER CONSTRUCTION! SUBJECT TO CHANGE!!!"});
    for (const Group& group : {kInput, kTwist, kOutput, kResult}) {
        CreateMatrixProperties(list, group);
    }
    SetTreeVisibility(list, Visibility::Guru);

    const ComponentRef handler =
        AddHandler<&CColorTwistFunc::ColorTwistFeatureChanged>(*this, "ColorTwistFeatureChangedHandler@ii");
    // The result rows get no handler, so that writing them from within the handler does not call
    // it again. Attaching comes after all groups exist, because the handler reads and writes
    // across the whole list.
    for (int entry = 0; entry < kResult.firstEntry; ++entry) {
        list.ChildAt(entry).AttachCallback(handler);
    }
}

// Takes the finished product and does not look at the factors beyond their switches. With all
// three off the filter is disabled and its old matrix stays unused.
void CColorTwistFunc::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::ColorTwist);
    data.worker.SetEnabled(std::ranges::any_of(kFactors, [list](const Group& group) { return group.IsOn(list); }));
    if (!data.worker.IsEnabled()) {
        return;
    }
    CFltColorTwist::ColorMatrix matrix;
    for (int row = 0; row < kColors; ++row) {
        const ComponentRef values = list.ChildAt(kResult.RowEntry(row));
        for (int column = 0; column <= kOffsetColumn; ++column) {
            matrix[row][column] = values.ReadDouble(column);
        }
    }
    data.worker.SetMatrix(matrix);
}

// One change redoes everything, as the product needs all three factors. An Ekq exception is turned
// into an error code here and does not reach the caller.
int CColorTwistFunc::ColorTwistFeatureChanged(ComponentRef changed) const try {
    const ComponentRef list = changed.GetParent();
    for (const Group& group : kFactors) {
        ShowWhatApplies(list, group);
    }
    WriteResultingMatrix(list);
    return errNone;
} catch (const Ekq& exception) {
    return LogHandlerFailure("kq::CColorTwistFunc::ColorTwistFeatureChanged", exception);
}

}  // namespace kq
