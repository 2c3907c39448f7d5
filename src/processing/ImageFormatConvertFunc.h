#pragma once

#include "filters/convert/FltFormatConvert.h"
#include "processing/ImageProcFunc.h"

namespace kq {

/// The last step: delivers the image in the format of "ImageDestination/PixelFormat". Being prepared first, it tells
/// the other elements that format and which ones suit it. Its notes are that format.
class CImageFormatConvertFunc final : public CWorkerFunc<CFltFormatConvert, TBufferPixelFormat> {
public:
    explicit CImageFormatConvertFunc(CDriver& driver);

    int Prepare(CProcHead& request) override;
    int Execute(CProcHead& request) override;
    int InstallBuffer(CProcHead& request) override;

private:
    void ReadSetting(const CProcHead& request, CData& data) override;
};

}  // namespace kq
