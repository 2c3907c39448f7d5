#pragma once

#include <array>

#include "chain/image/FltBase.h"

namespace kq {

/// Bits, which may be combined. The values are those that clients see.
enum TMirrorMode : std::int32_t { mmOff = 0, mmTopDown = 1, mmLeftRight = 2 };

/// Flips an image in place, each channel in its own way. A mosaic gets the parity that it then has.
class CFltMirror final : public CFltBase {
public:
    /// For grey, red or Y; for green or U; for blue or V.
    using Modes = std::array<std::int32_t, 3>;

    CFltMirror();

    bool NeedsOutputBuffer() const override { return false; }

    void SetModes(const Modes& modes) { m_modes = modes; }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    Modes m_modes{};
};

}  // namespace kq
