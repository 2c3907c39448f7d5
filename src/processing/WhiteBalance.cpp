/*
 * Manages the gains for the Bayer to color conversion, which come from fixed presets or from one
 * of four user lists, and a calibration that measures them from an image. Preparing a request
 * reads the setting into its data and may start a calibration or join the pending one. Before the
 * image, the worker gets the request's setup, updated with gains published since; after it, the
 * measuring request writes its gains to the user list and ends the calibration. The requests share
 * the calibration object through a pointer, and the lock that guards it is released around
 * property writes.
 */
#include "processing/WhiteBalance.h"

#include <algorithm>

#include "foundation/ScopeExit.h"
#include "processing/ImageProcFunc.h"

namespace kq {
namespace {

using Entry = ImageProcessingEntry;

enum class UserEntry { AoiMode, Aoi, TotalGain, Offset, RedGain, GreenGain, BlueGain, Result };
enum class Outcome { Unknown, OK, UnknownError, TooDark, TooBright };

// The order is that of PerColor, red, green, blue, because WriteGains() uses one index for both.
constexpr UserEntry kGainEntries[] = {UserEntry::RedGain, UserEntry::GreenGain, UserEntry::BlueGain};

struct Preset {
    const char* name;
    PerColor<double> gains;
};

/// The first values of "WhiteBalance"; the user lists follow.
constexpr Preset kPresets[] = {
    {"TungstenLamp", {1.0, 2.24, 7.5}}, {"HalogenLamp", {1.0, 2.0, 6.8}},  {"FluorescentLamp", {1.0, 1.185, 2.4}},
    {"DayLight", {1.0, 1.145, 1.785}},  {"PhotoFlash", {1.0, 1.13, 1.65}}, {"BlueSky", {1.0, 1.1, 1.5}},
};
// The six presets take the values 0 to 5, so "User1" is 6 and "User4" is 9.
constexpr int kFirstUserList = std::ssize(kPresets);
constexpr int kUserListCount = 4;

constexpr Choice kCalibrationModes[] = {{"Off", 0}, {"Calibrate Next Frame", 1}};
constexpr Choice kAoiModes[] = {{"Centered", wbamCentered}, {"Full", wbamFull}, {"UseAoi", wbamUseAoi}};
constexpr Choice kOutcomes[] = {{"Unknown", Outcome::Unknown},
                                {"OK", Outcome::OK},
                                {"Unknown error", Outcome::UnknownError},
                                {"Image too dark", Outcome::TooDark},
                                {"Image too bright", Outcome::TooBright}};

// The user lists lie at consecutive positions, so kUserListCount positions from
// Entry::WhiteBalanceSettings on must be kept for them.
int PositionOfUserList(int index) {
    return static_cast<int>(Entry::WhiteBalanceSettings) + index;
}

// The area defaults to 50 x 50 with its center at (320, 240), which is 295 + 25 and 215 + 25. Only
// the extents get a maximum here; the offsets keep the one from the template.
void CreateAoi(ComponentRef list, ComponentRef aoiTemplate) {
    constexpr int kMaxExtent = 100000;
    struct Coordinate {
        AoiEntry entry;
        const char* meaning;
        int value;
        bool isExtent;
    };
    constexpr Coordinate kCoordinates[] = {{AoiEntry::X, "X-offset", 295, false},
                                           {AoiEntry::Y, "Y-offset", 215, false},
                                           {AoiEntry::W, "width", 50, true},
                                           {AoiEntry::H, "height", 50, true}};

    const ComponentRef aoi = list.CreateFromTemplate(aoiTemplate, "WBAoi", UserEntry::Aoi);
    for (const Coordinate& coordinate : kCoordinates) {
        const ComponentRef property = aoi.ChildAt(coordinate.entry);
        property.WriteInt(coordinate.value).WriteInt(0, ValueIndex::Min);
        if (coordinate.isExtent) {
            property.WriteInt(kMaxExtent, ValueIndex::Max);
        }
        property.SetDocString(FormatString("The %s of the AOI used for white balancing", coordinate.meaning));
    }
    SetTreeVisibility(aoi, Visibility::Guru);
    // This matches the default mode, wbamCentered; ShowFeatures() reveals the area for wbamUseAoi.
    aoi.SetVisible(false);
}

void CreateGain(ComponentRef list, const char* name, UserEntry position, double max, const char* meaning) {
    AddDouble(list, {.name = name,
                     .position = position,
                     .format = "%.3f",
                     .min = 0.1,
                     .max = max,
                     .step = 0.005,
                     .value = 1.0,
                     .visibility = Visibility::Expert,
                     .doc = FormatString("The %s gain to apply during Bayer to color conversion", meaning)});
}

ComponentRef CreateUserListTemplate(const DriverTemplates& templates) {
    const ComponentRef list = AddList(
        templates.list,
        {.name = "WhiteBalanceParameter",
         .visibility = Visibility::Expert,
         .doc = "A list containing features to manually control automatic white balance correction of Bayer data"});
    AddEnum(list, {.name = "WBAoiMode",
                   .position = UserEntry::AoiMode,
                   .choices = kAoiModes,
                   .value = wbamCentered,
                   .visibility = Visibility::Guru,
                   .doc = "Defines the AOI mode to use for white balancing the Bayer to color image conversion"});
    CreateAoi(list, templates.aoi);
    CreateGain(list, "TotalGain", UserEntry::TotalGain, 4.0, "overall");
    AddDouble(list, {.name = "Offset",
                     .position = UserEntry::Offset,
                     .flags = kHiddenProperty,
                     .format = "%.1f",
                     .min = -100.0,
                     .max = 100.0,
                     .step = 0.1,
                     .value = 0.0,
                     .visibility = Visibility::Expert,
                     .doc = "The overall offset to apply during Bayer to color conversion"});
    CreateGain(list, "RedGain", UserEntry::RedGain, 10.0, "red");
    CreateGain(list, "GreenGain", UserEntry::GreenGain, 10.0, "green");
    CreateGain(list, "BlueGain", UserEntry::BlueGain, 10.0, "blue");
    AddEnum(list, {.name = "WBResult",
                   .position = UserEntry::Result,
                   .flags = ComponentFlag::ReadOnlyFixed,
                   .choices = kOutcomes,
                   .visibility = Visibility::Expert,
                   .doc = "The result of the last white balance calibration"});
    return list;
}

WhiteBalanceSetup ReadUserList(ComponentRef list) {
    const ComponentRef aoi = list.ChildAt(UserEntry::Aoi);
    const auto number = [list](UserEntry entry) { return list.ChildAt(entry).ReadDouble(); };
    const auto coordinate = [aoi](AoiEntry entry) { return aoi.ChildAt(entry).ReadInt(); };
    return {
        .gains = {number(UserEntry::RedGain), number(UserEntry::GreenGain), number(UserEntry::BlueGain)},
        .offset = number(UserEntry::Offset),
        .totalGain = number(UserEntry::TotalGain),
        .areaMode = list.ChildAt(UserEntry::AoiMode).ReadEnum<TWhiteBalanceAoiMode>(),
        .area = {coordinate(AoiEntry::X), coordinate(AoiEntry::Y), coordinate(AoiEntry::W), coordinate(AoiEntry::H)}};
}

/// Measured gains are never too small. The largest goes first, so that a refusal leaves all three as they were.
void WriteGains(ComponentRef list, const PerColor<double>& gains) {
    // For gains of 1.0, 2.24 and 7.5 the largest is at index 2, and the modulo makes the order
    // blue, red, green.
    const auto largest = static_cast<size_t>(std::ranges::max_element(gains) - gains.begin());
    for (size_t i = 0; i < gains.size(); ++i) {
        const size_t color = (largest + i) % gains.size();
        list.ChildAt(kGainEntries[color]).WriteDouble(gains[color]);
    }
}

}  // namespace

void WhiteBalance::CreateFeatures(ComponentRef processing, const DriverTemplates& templates, ComponentRef handler) {
    const ComponentRef choice = AddEnum(
        processing, {.name = "WhiteBalance",
                     .position = Entry::WhiteBalance,
                     .visibility = Visibility::Expert,
                     .doc = "Defines the gain factors to apply to the image during the Bayer to color conversion"});
    for (int preset = 0; preset < kFirstUserList; ++preset) {
        choice.AddDictEntry(kPresets[preset].name, preset);
    }
    const ComponentRef listTemplate = CreateUserListTemplate(templates);
    for (int index = 0; index < kUserListCount; ++index) {
        const std::string number = std::to_string(index + 1);
        choice.AddDictEntry("User" + number, kFirstUserList + index);
        processing.CreateFromTemplate(listTemplate, "WhiteBalanceSettings-" + number, PositionOfUserList(index))
            .AttachCallback(handler);
    }
    // The value is written after its dictionary entry has been added and before the handler is
    // attached to the property. The default is "User1".
    choice.WriteInt(kFirstUserList).AttachCallback(handler);
    AddEnum(processing, {.name = "WhiteBalanceCalibration",
                         .position = Entry::WhiteBalanceCalibration,
                         .choices = kCalibrationModes,
                         .value = 0,
                         .visibility = Visibility::Expert,
                         .doc = "Defines the automatic white balance mode"})
        .AttachCallback(handler);
}

void WhiteBalance::ShowFeatures(ComponentRef processing, bool show) {
    // A preset gives a negative number, which matches no list below: value 7 yields 1, the list of
    // "User2", while value 2 yields -4.
    const int chosenList = processing.ChildAt(Entry::WhiteBalance).SetVisible(show).ReadInt() - kFirstUserList;
    for (int index = 0; index < kUserListCount; ++index) {
        const bool chosen = show && index == chosenList;
        const ComponentRef list = processing.ChildAt(PositionOfUserList(index)).SetVisible(chosen);
        if (chosen) {
            list.ChildAt(UserEntry::Aoi).SetVisible(list.ChildAt(UserEntry::AoiMode).ReadInt() == wbamUseAoi);
        }
    }
    // A preset has no list that could take measured gains, so calibration is offered for user
    // lists alone.
    processing.ChildAt(Entry::WhiteBalanceCalibration).SetVisible(show && chosenList >= 0);
}

void WhiteBalance::Read(RequestData& data, ComponentRef processing) {
    const int choice = processing.ChildAt(Entry::WhiteBalance).ReadInt();
    if (choice >= 0 && choice < kFirstUserList) {
        // Assigning the whole struct also clears the user list, the wish for a calibration and the
        // pointer to one, which the request may still hold from an earlier use.
        data = {.setup = {.gains = kPresets[choice].gains}};
    } else {
        data.userList = processing.ChildAt(PositionOfUserList(choice - kFirstUserList));
        data.setup = ReadUserList(data.userList);
        data.calibrationWanted = processing.ChildAt(Entry::WhiteBalanceCalibration).ReadBool();
    }
    data.upToDate = true;
}

void WhiteBalance::Prepare(int requestNumber, RequestData& data, ComponentRef processing) {
    // A request that wanted a calibration reads again even if it is up to date: the property is
    // reset when a calibration starts, and a stale wish would start another one.
    if (!data.upToDate || data.calibrationWanted) {
        Read(data, processing);
    }

    std::unique_lock lock(m_lock);
    // While another calibration is pending the property is not reset, so the wish stays in the
    // setting until a request finds none pending and starts one.
    const bool starts = data.calibrationWanted && !m_pending;
    if (starts) {
        m_pending = std::make_shared<Calibration>(Calibration{requestNumber, data.userList, data.setup.areaMode});
    }
    // Requests with a preset or another list get none, and a pointer left from an earlier use is
    // replaced.
    data.calibration = m_pending && m_pending->userList == data.userList ? m_pending : nullptr;
    if (data.calibration) {
        // The request that joins last sets the area mode of the measurement, provided that the
        // measuring image has not begun.
        data.calibration->areaMode = data.setup.areaMode;
    }
    // m_lock is the innermost lock, and the property below has a handler attached, so the write
    // happens without it.
    lock.unlock();
    if (starts) {
        processing.ChildAt(Entry::WhiteBalanceCalibration).WriteInt(0);
    }
}

// Works on a copy, so that the request's data stay as the setting gave them. If request 7 measures
// and 8 and 9 were queued behind it with the same list, 7 gets `calibrate`, while 8 and 9 take the
// gains that 7 has published. If it published none, they keep their own.
void WhiteBalance::BeforeImage(int requestNumber, const RequestData& data, CFltBayer& worker) {
    WhiteBalanceSetup setup = data.setup;
    if (data.calibration) {
        const std::lock_guard lock(m_lock);
        setup.calibrate = data.calibration->requestNumber == requestNumber;
        setup.areaMode = data.calibration->areaMode;
        setup.gains = data.calibration->gains.value_or(setup.gains);
    }
    worker.SetWhiteBalance(setup);
}

void WhiteBalance::AfterImage(int requestNumber, const std::optional<WhiteBalanceResult>& result) {
    std::unique_lock lock(m_lock);
    if (!m_pending || m_pending->requestNumber != requestNumber) {
        return;
    }
    const ComponentRef list = m_pending->userList;
    // m_pending stays set while the lock is released, so Prepare() cannot start a second
    // calibration before `finish` has run.
    lock.unlock();

    std::optional<PerColor<double>> published;
    // This runs on every way out, also when the list refuses the gains; otherwise m_pending would
    // stay set and block later calibrations. `lock` and `published` are declared before it and so
    // outlive it, and the destructor of `lock` releases what is locked here.
    const ScopeExit finish([&] {
        lock.lock();
        std::exchange(m_pending, nullptr)->gains = published;
    });
    const ComponentRef outcome = list.ChildAt(UserEntry::Result);
    try {
        if (result && result->measured) {
            WriteGains(list, result->gains);
            // Set only after the list has taken all three gains, so that waiting requests never
            // use values the list has refused.
            published = result->gains;
        }
    } catch (const Ekq&) {
        outcome.WriteInt(Outcome::UnknownError);
        throw;
    }
    outcome.WriteInt(published ? Outcome::OK : Outcome::UnknownError);
}

}  // namespace kq
