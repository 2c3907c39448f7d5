/*
 * Implements dark current and flat field correction as one template, whose worker type selects the
 * features and the stored record. Preparing a request in calibration mode enrols it in the
 * schedule; executing it lets the worker add its frame to the shared sums, and the request that
 * the schedule names as the final one computes the record and stores it. Each enrolment has to be
 * matched by one leave, through execution or through the loss of the request, or the calibration
 * would not finish.
 */
#include "processing/correction/PixelCorrectionFunc.h"

namespace kq {
namespace {

using Mode = PixelCorrectionMode;

enum class Entry { OperationMode, CalibrationImageCount };

constexpr Choice kModes[] = {{"Off", Mode::Off},
                             {"On", Mode::On},
                             {"Calibrate", Mode::Calibrate},
                             {"TransmitCorrectionData", Mode::TransmitCorrectionData}};

struct StepInfo {
    const char* listName;
    ImageProcessingEntry position;
    DeviceSpecificEntry record;
    const char* prepareFunction;
};

constexpr StepInfo kDarkCurrent{"DarkCurrentFilter", ImageProcessingEntry::DarkCurrentFilter,
                                DeviceSpecificEntry::DarkCurrentFilterParameter,
                                "kq::CPixelCorrectionFunc<class kq::CFltDarkCurrent,short,int>::Prepare"};
constexpr StepInfo kFlatField{"FlatFieldFilter", ImageProcessingEntry::FlatFieldFilter,
                              DeviceSpecificEntry::FlatFieldFilterParameter,
                              "kq::CPixelCorrectionFunc<class kq::CFltFlatField,unsigned short,unsigned int>::Prepare"};

// Any worker other than CFltDarkCurrent gets the flat field entry, so a third type needs a case of
// its own here.
template <typename Worker>
constexpr StepInfo kStep = std::is_same_v<Worker, CFltDarkCurrent> ? kDarkCurrent : kFlatField;

void CreateFeatures(ComponentRef processing, const StepInfo& step) {
    const ComponentRef list = AddList(
        processing, {.name = step.listName,
                     .position = step.position,
                     .doc = "Features of this filter will allow to compensate various image sensor related errors. "
                            "Supported pixel input formats: Mono8, Mono10, Mono12, Mono14 and Mono16"});
    AddEnum(list, {.name = "Mode",
                   .position = Entry::OperationMode,
                   .choices = kModes,
                   .value = Mode::Off,
                   .doc = "Controls the operation mode this filter is currently operating in"});
    AddInt(list, {.name = "CalibrationImageCount",
                  .position = Entry::CalibrationImageCount,
                  .min = 1,
                  .max = 255,
                  .value = 5,
                  .doc = "The number of consecutive images to use for the calculation of the correction data"});
    SetTreeVisibility(list, Visibility::Expert);
}

}  // namespace

template <typename Worker>
CPixelCorrectionFunc<Worker>::CPixelCorrectionFunc(CDriver& driver)
    : Base(driver, m_correction), m_record(driver, kStep<Worker>.record) {
    // The base depends on Worker, so its members are found only through this-> or a qualified
    // name.
    CreateFeatures(this->ProcessingTemplate(), kStep<Worker>);
}

template <typename Worker>
void CPixelCorrectionFunc<Worker>::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = CImageProcFunc::EntryOf(request, kStep<Worker>.position);
    data.worker.SetMode(list.ChildAt(Entry::OperationMode).ReadEnum<Mode>());
    data.notes.calibrationImageCount = list.ChildAt(Entry::CalibrationImageCount).ReadInt();
}

template <typename Worker>
int CPixelCorrectionFunc<Worker>::Prepare(CProcHead& request) {
    if (const int refusal = Base::Prepare(request); refusal != errNone) {
        return refusal;
    }
    CData& data = this->DataOf(request);
    // Enrolment comes last, so that a request refused by the base takes no place.
    return data.worker.GetMode() == Mode::Calibrate ? Enrol(request, data) : errNone;
}

template <typename Worker>
int CPixelCorrectionFunc<Worker>::Enrol(const CProcHead& request, CData& data) {
    // The format is checked before enrolling, since a request whose frame the worker cannot use
    // would occupy a place.
    if (const TBufferPixelFormat format = request.formats.current; !data.worker.Accepts(format)) {
        this->Logger().logError("%s: Format %s is not supported by filter %s.\n", kStep<Worker>.prepareFunction,
                                CImageLayout2D::GetPixelFormatAsString(format), data.worker.GetName().c_str());
        return errInvalidParameter;
    }
    const auto [calibration, isLast] = m_schedule.Enrol(data.notes.calibrationImageCount);
    data.notes.calibration = calibration;
    // With a count of 5 and no losses, the fifth enrolment is the last and switches the setting to
    // Off. The enrolled requests hold their calibration in the notes and still carry it out.
    if (isLast) {
        CImageProcFunc::EntryOf(request, kStep<Worker>.position).ChildAt(Entry::OperationMode).WriteInt(Mode::Off);
    }
    return errNone;
}

template <typename Worker>
int CPixelCorrectionFunc<Worker>::Execute(CProcHead& request) {
    CData& data = this->DataOf(request);
    const bool calibrates = data.notes.calibration && IsFitForCalibration(request);
    // Null also replaces the pointer to the sums of an earlier calibration, which may no longer
    // exist.
    data.worker.SetSums(calibrates ? &data.notes.calibration->sums : nullptr);
    this->Run(data.worker, request);
    // This is called even if no frame was added, because the enrolment has to end either way.
    LeaveCalibration(data, data.worker.HasAddedFrame());
    return this->ExecuteNext(request);
}

template <typename Worker>
void CPixelCorrectionFunc<Worker>::OnRequestLost(CProcHead& request) {
    // The place is given back: if one of three enrolled requests is lost at a count of 5, the
    // sixth enrolment becomes the last. Once places are no longer given out, a loss means one
    // frame fewer.
    LeaveCalibration(this->DataOf(request), false);
}

template <typename Worker>
void CPixelCorrectionFunc<Worker>::LeaveCalibration(CData& data, bool broughtFrame) {
    // Moving empties the notes, so the schedule is left once per enrolment, however often this
    // runs. The local pointer keeps the sums alive until the record is made.
    const auto calibration = std::move(data.notes.calibration);
    if (!calibration || !m_schedule.Leave(*calibration, broughtFrame)) {
        return;
    }
    // Without a result nothing is written, and the stored record stays.
    if (const auto record = data.worker.FinishCalibration(this->Logger(), calibration->sums)) {
        m_record.Write(*record);
    }
}

template <typename Worker>
void CPixelCorrectionFunc<Worker>::LoadDeviceSpecificData() {
    m_correction.Replace(ParseCorrectionRecord(m_record.Read()));
}

// The member functions are defined in this source file, so other files can link only against the
// types instantiated here.
template class CPixelCorrectionFunc<CFltDarkCurrent>;
template class CPixelCorrectionFunc<CFltFlatField>;

}  // namespace kq
