/*
 * Replaces defective pixels or searches an image for them, working on one defect list that all
 * settings share. The list is loaded from the record stored for the device, and a new record is
 * written back whenever the worker hands one over. A search is a one-time command: preparing the
 * request that carries it turns the mode off in the setting, while the request keeps the search in
 * its own notes until it is executed.
 */
#include "processing/correction/DefectivePixelsFunc.h"

namespace kq {
namespace {

using Mode = DefectivePixelsMode;

enum class Entry { OperationMode, LeakyLimit, ColdDeviation, Found };

constexpr Choice kModes[] = {{"Off", Mode::Off},
                             {"Replace 3x1 average", Mode::Average3x1},
                             {"Replace 3x3 median", Mode::Median3x3},
                             {"Reset Calibration Data", Mode::Reset},
                             {"Calibrate leaky pixel", Mode::SearchLeaky},
                             {"Calibrate cold pixel", Mode::SearchCold}};

constexpr int kHandlerRefusal = -1;

}  // namespace

// The base class is constructed before m_defects, so its constructor may bind the reference but
// must not use the list yet.
CDefectivePixelsFunc::CDefectivePixelsFunc(CDriver& driver)
    : CWorkerFunc(driver, m_defects), m_record(driver, DeviceSpecificEntry::DefectiveFilterParameter) {
    const ComponentRef list =
        AddList(ProcessingTemplate(),
                {.name = "DefectivePixelsFilter",
                 .position = ImageProcessingEntry::DefectivePixelsFilter,
                 .doc = "Features of this filter will allow to compensate defective pixels on the image sensor. "
                        "Supported pixel input formats: Mono8, Mono10, Mono12, Mono14 and Mono16"});
    AddEnum(list, {.name = "Mode",
                   .position = Entry::OperationMode,
                   .choices = kModes,
                   .value = Mode::Off,
                   .doc = "Controls the operation mode this filter is currently operating in"})
        .AttachCallback(AddPlainHandler<&CDefectivePixelsFunc::ModeChanged, kHandlerRefusal>(
            *this, "DefectivePixelsPropHandler@ii"));
    AddInt(list,
           {.name = "LeakyPixelDeviation_ADCLimit", .position = Entry::LeakyLimit, .min = 0, .max = 255, .value = 50});
    AddInt(list, {.name = "ColdPixelDeviation_pc",
                  .position = Entry::ColdDeviation,
                  .format = "%d %%",
                  .min = 0,
                  .max = 100,
                  .value = 15});
    m_found =
        AddInt(list, {.name = "DefectivePixelsFound",
                      .position = Entry::Found,
                      .flags = ComponentFlag::ReadOnlyFixed,
                      .format = "%d",
                      .min = 0,
                      .max = INT32_MAX,
                      .value = 0,
                      .doc = "The amount of defective pixels that have been detected during the last calibration run"});
    SetTreeVisibility(list, Visibility::Expert);
}

void CDefectivePixelsFunc::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = EntryOf(request, ImageProcessingEntry::DefectivePixelsFilter);
    // The casts lose nothing as long as the properties keep their ranges, 0 to 255 and 0 to 100.
    data.notes = {.mode = list.ChildAt(Entry::OperationMode).ReadEnum<Mode>(),
                  .leakyLimit = static_cast<uint8_t>(list.ChildAt(Entry::LeakyLimit).ReadInt()),
                  .coldDeviation_pc = static_cast<uint8_t>(list.ChildAt(Entry::ColdDeviation).ReadInt())};
    data.worker.SetUp(data.notes);
    data.worker.SetEnabled(data.notes.mode != Mode::Off);
}

int CDefectivePixelsFunc::Prepare(CProcHead& request) {
    const int result = CWorkerFunc::Prepare(request);
    // The mode is reset only once the request is accepted, so a refused one leaves the search in
    // the setting.
    if (result == errNone && DataOf(request).notes.Searches()) {
        EntryOf(request, ImageProcessingEntry::DefectivePixelsFilter).ChildAt(Entry::OperationMode).WriteInt(Mode::Off);
    }
    return result;
}

int CDefectivePixelsFunc::Execute(CProcHead& request) {
    request.timing.imageProcTimer.Restart();
    CData& data = DataOf(request);
    // An image unfit for calibration can still have its defects replaced, but it is not searched.
    // The setting is already back at Off by then, so a new search has to be asked for.
    if (!data.notes.Searches() || IsFitForCalibration(request)) {
        Run(data.worker, request);
    }
    // An empty record means that there is nothing to store, and the stored one stays.
    if (const std::vector<uint8_t> record = data.worker.TakeRecord(); !record.empty()) {
        m_record.Write(record);
    }
    m_found.WriteInt(m_defects.Size());
    return ExecuteNext(request);
}

void CDefectivePixelsFunc::LoadDeviceSpecificData() {
    // A record that yields no list leaves the current one as it is.
    if (auto defects = ParseDefectRecord(m_record.Read())) {
        m_defects.Replace(std::move(*defects));
    }
}

/// A reset leaves the stored record: until the next search, loading brings the list back.
int CDefectivePixelsFunc::ModeChanged(ComponentRef mode) {
    // Reset acts as a command, not as a state: the mode goes back to Off at once, and should that
    // write call this handler again, it finds Off and does nothing.
    if (mode.ReadEnum<Mode>() == Mode::Reset) {
        m_defects.Replace({});
        mode.WriteInt(Mode::Off);
        m_found.WriteInt(0);
    }
    return errNone;
}

}  // namespace kq
