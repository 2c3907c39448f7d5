#pragma once

#include "filters/FltSoftScaler.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Resizes the image to the size in "ImageDestination", unless an element in front has taken that on.
/// Its notes are what the setting asks for.
class CSoftScalerFunc final : public CWorkerFunc<CFltSoftScaler, ScalerPlan> {
public:
    explicit CSoftScalerFunc(CDriver& driver);

    int Prepare(CProcHead& request) override;
    int InstallBuffer(CProcHead& request) override;

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int ScalerModeChanged(ComponentRef mode) const;
};

}  // namespace kq
