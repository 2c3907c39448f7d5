#pragma once

#include "filters/FltGainOffsetKnee.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Applies the master offset and the channels' gains and offsets of the list "GainOffsetKnee".
class CImageProcFuncGainOffsetKnee final : public CWorkerFunc<CFltGainOffsetKnee> {
public:
    explicit CImageProcFuncGainOffsetKnee(CDriver& driver);

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int PropertyChanged(ComponentRef changed) const;
};

}  // namespace kq
