#pragma once

#include "filters/correction/FltPixelCorrection.h"
#include "processing/ImageProcFunc.h"
#include "processing/correction/CalibrationDataReader.h"
#include "processing/correction/CalibrationSchedule.h"

namespace kq {

struct PixelCorrectionNotes {
    int calibrationImageCount = 0;
    std::shared_ptr<CalibrationSchedule::Calibration> calibration;  ///< while the request is enrolled in one
};

/// The dark-current step and the flat-field step. All settings share one correction image and one calibration; the
/// correction in force stays until a calibration has ended.
template <typename Worker>
class CPixelCorrectionFunc final : public CWorkerFunc<Worker, PixelCorrectionNotes> {
public:
    explicit CPixelCorrectionFunc(CDriver& driver);

    int Prepare(CProcHead& request) override;
    int Execute(CProcHead& request) override;
    void OnRequestLost(CProcHead& request) override;
    void LoadDeviceSpecificData() override;
    void Cleanup() override { m_correction.Replace({}); }

private:
    using Base = CWorkerFunc<Worker, PixelCorrectionNotes>;
    using CData = typename Base::CData;

    void ReadSetting(const CProcHead& request, CData& data) override;
    int Enrol(const CProcHead& request, CData& data);
    void LeaveCalibration(CData& data, bool broughtFrame);

    const CCalibrationDataReader m_record;
    CorrectionImage m_correction;
    CalibrationSchedule m_schedule;
};

extern template class CPixelCorrectionFunc<CFltDarkCurrent>;
extern template class CPixelCorrectionFunc<CFltFlatField>;

}  // namespace kq
