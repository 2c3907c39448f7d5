#pragma once

#include <array>
#include <optional>

#include "chain/image/FltBase.h"

namespace kq {

enum class WatermarkLayout { CrossHair };
enum class WatermarkColorMode { Standard, Inverted, User };

struct WatermarkSetup {
    struct Point {
        int x;
        int y;
    };

    WatermarkLayout layout = WatermarkLayout::CrossHair;
    std::optional<Point> centre;  ///< else that of the image
    WatermarkColorMode colorMode = WatermarkColorMode::Standard;
    std::array<int32_t, 4> userColor{};  ///< in the order of the samples in memory; every plane takes the first
    std::optional<int> thickness;        ///< else one pixel
};

/// Draws a cross-hair into the image, in place; into the luminance alone of a 4:2:2 image. The standard colour adds a
/// quarter of the range and wraps around, and where the two bands cross, pixels are treated twice.
class CFltWatermark final : public CFltBase {
public:
    CFltWatermark();

    bool NeedsOutputBuffer() const override { return false; }

    void SetUp(const WatermarkSetup& setup) { m_setup = setup; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    WatermarkSetup m_setup;
};

}  // namespace kq
