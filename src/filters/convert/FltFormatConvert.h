#pragma once

#include "chain/image/FltBase.h"

namespace kq {

/// Converts an image to the output format. Where only the order or the depth of the samples changes it does so in
/// place, and the image keeps its line pitch. The input's pixels may be rewritten either way.
class CFltFormatConvert final : public CFltBase {
public:
    CFltFormatConvert();

    /// The format that is expected to arrive. Only NeedsOutputBuffer() goes by it; a conversion goes by the image.
    void SetSourceFormat(TBufferPixelFormat format) { m_sourceFormat = format; }

    bool NeedsOutputBuffer() const override;

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    CImageLayout2D& Convert(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input);
    CImageLayout2D& InstallOutputFor(CBufferInstaller& driver, CRequestMemory& request, const CImageLayout2D& input);

    TBufferPixelFormat m_sourceFormat = ibpfAuto;
};

}  // namespace kq
