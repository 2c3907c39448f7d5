#pragma once

#include "filters/correction/FltDefectivePixel.h"
#include "processing/ImageProcFunc.h"
#include "processing/correction/CalibrationDataReader.h"

namespace kq {

/// The first step: replaces the sensor's defective pixels, or searches one image for more of them. All settings share
/// the one list. Its notes are what the setting asks for.
class CDefectivePixelsFunc final : public CWorkerFunc<CFltDefectivePixel, DefectivePixelsSetup> {
public:
    explicit CDefectivePixelsFunc(CDriver& driver);

    int Prepare(CProcHead& request) override;
    int Execute(CProcHead& request) override;
    void LoadDeviceSpecificData() override;

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int ModeChanged(ComponentRef mode);

    const CCalibrationDataReader m_record;
    ComponentRef m_found;  // in the template, from which every setting has it
    DefectList m_defects;
};

}  // namespace kq
