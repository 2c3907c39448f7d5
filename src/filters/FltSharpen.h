#pragma once

#include "chain/image/FltBase.h"
#include "filters/convert/Strip.h"

namespace kq {

/// Sharpens a Mono8 or RGBx888Packed image into a new one. The outermost rows and columns are copied.
class CFltSharpen final : public CFltBase {
public:
    /// Workers that share `workLayout` must not run at the same time.
    explicit CFltSharpen(CImageLayout2D& workLayout);

    bool NeedsOutputBuffer() const override { return IsEnabled(); }

    /// Takes a colour image, its border too, through YUV 4:2:2 and sharpens only the Y.
    void SetLuminanceOnly(bool luminanceOnly) { m_luminanceOnly = luminanceOnly; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    void SharpenLuminance(CBufferInstaller& driver, const convert::Strip& source, const convert::Strip& target);

    CImageLayout2D& m_workLayout;
    bool m_luminanceOnly = false;
};

}  // namespace kq
