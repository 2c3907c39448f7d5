#pragma once

#include <array>

#include "chain/image/FltBase.h"

namespace kq {

/// Offsets are in percent of the format's largest value; gains act in steps of 1/16.
struct GainOffsetSetup {
    /// Grey, red or Y; green (of a mosaic: beside red) or U; blue or V; a mosaic's green beside blue.
    static constexpr int kChannels = 4;

    double masterOffset_pc = 0.0;
    std::array<double, kChannels> gains{1.0, 1.0, 1.0, 1.0};
    std::array<double, kChannels> offsets_pc{};
};

/// Adds the master offset, multiplies by each channel's gain and adds its offset, in place and saturating after each.
/// Despite its name it applies no knee.
class CFltGainOffsetKnee final : public CFltBase {
public:
    CFltGainOffsetKnee();

    bool NeedsOutputBuffer() const override { return false; }

    void SetUp(const GainOffsetSetup& setup) { m_setup = setup; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    GainOffsetSetup m_setup;
};

}  // namespace kq
