#pragma once

#include "filters/FltChannelSplit.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Rearranges the image's channels into a mono image, as the list "ChannelSplit" says.
class CImageProcFuncChannelSplit final : public CWorkerFunc<CFltChannelSplit> {
public:
    explicit CImageProcFuncChannelSplit(CDriver& driver);

    int Prepare(CProcHead& request) override;

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int PropertyChanged(ComponentRef changed) const;
};

}  // namespace kq
