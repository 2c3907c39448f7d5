#pragma once

#include <array>

#include "chain/image/FltBase.h"

namespace kq {

/// Applies a colour matrix to an RGB image, in place. Mono images pass unchanged.
class CFltColorTwist final : public CFltBase {
public:
    /// Rows and the first three columns are red, green and blue. The last column is added, in the image's own levels.
    using ColorMatrix = std::array<std::array<double, 4>, 3>;

    CFltColorTwist();

    bool NeedsOutputBuffer() const override { return false; }

    void SetMatrix(const ColorMatrix& matrix) { m_matrix = matrix; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    ColorMatrix m_matrix{};
};

}  // namespace kq
