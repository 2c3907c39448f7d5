#pragma once

#include <optional>

#include "chain/image/FltBase.h"
#include "primitives/Resize.h"

namespace kq {

/// Resizes an image into a new one of the same format and attributes; a mosaic is treated as any mono image.
class CFltSoftScaler final : public CFltBase {
public:
    CFltSoftScaler();

    bool NeedsOutputBuffer() const override { return IsEnabled(); }

    /// A size that no image can have makes the worker hand its input on.
    void SetSize(prim::Size size) { m_size = size; }
    prim::Size GetSize() const { return m_size; }
    void SetInterpolation(prim::Interpolation interpolation) { m_interpolation = interpolation; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    template <class T>
    void Scale(const CImageLayout2D& input, const CImageLayout2D& output);

    prim::Size m_size;
    prim::Interpolation m_interpolation = prim::Interpolation::Nearest;
    std::optional<prim::Resizer> m_resizer;  // kept while the geometry stays
};

}  // namespace kq
