#pragma once

#include "filters/FltWatermark.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Draws a cross-hair into the image, as the list "WatermarkGenerator" says.
class CImageProcFuncWatermark final : public CWorkerFunc<CFltWatermark> {
public:
    explicit CImageProcFuncWatermark(CDriver& driver);

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int PropertyChanged(ComponentRef changed) const;
};

}  // namespace kq
