#pragma once

#include "chain/image/FltBase.h"

namespace kq {

enum class ChannelSplitMode { Vertical, Horizontal, ExtractSingle };

/// Makes a mono image of an image's channels: one below the other, side by side, or one of them alone. The channels of
/// a mosaic are the four positions in its cell. Samples of the result that no channel covers are not written.
class CFltChannelSplit final : public CFltBase {
public:
    CFltChannelSplit();

    /// Also where the planes will just be renamed. Whether they can be shows only when the image arrives, and client
    /// memory that fits the result has no room for the fourth plane of the image before it.
    bool NeedsOutputBuffer() const override { return IsEnabled(); }

    /// `channelIndex` counts for ExtractSingle, and is limited to the channels that an image has.
    void SetUp(ChannelSplitMode mode, int channelIndex);

    /// For an accepted format.
    static TBufferPixelFormat OutputFormatFor(TBufferPixelFormat input);

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    ChannelSplitMode m_mode = ChannelSplitMode::Vertical;
    int m_channelIndex = 0;
};

}  // namespace kq
