#pragma once

#include "filters/FltMirror.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// Flips the image, or single channels of it, as the list "Mirror" says.
class CImageProcFuncMirror final : public CWorkerFunc<CFltMirror> {
public:
    explicit CImageProcFuncMirror(CDriver& driver);

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
    int MirrorOperationModeChanged(ComponentRef mode) const;
};

}  // namespace kq
