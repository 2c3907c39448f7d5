#pragma once

#include <cstdint>
#include <vector>

#include "filters/convert/bayer/BayerConversionParams.h"

namespace kq {

class CImageLayout2D;

struct PixelArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Where the pixels of an image lie, as the demosaic entry points take it.
struct TIMAGE {
    std::uint8_t* data = nullptr;
    std::uint32_t linePitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t pixelPitch = 0;
    std::uint16_t bitsPerPixel = 0;  ///< of all channels together
    std::uint16_t channelCount = 0;

    int ChannelBitDepth() const { return bitsPerPixel / channelCount; }
    std::uint8_t* PixelAt(int x, int y) const {
        return data + std::ptrdiff_t{y} * linePitch + std::ptrdiff_t{x} * pixelPitch;
    }

    /// The truncated mean of each colour of a packed colour image. The area lies inside it and is not empty.
    PerColor<int> SumChannels(const PixelArea& area) const;
};

/// A TIMAGE that owns its pixels where no layout does.
class CImage : public TIMAGE {
public:
    explicit CImage(const CImageLayout2D& layout);
    /// A packed colour image in which to measure the white balance of a mosaic.
    static CImage ForMeasuring(const TIMAGE& mosaic);

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

private:
    explicit CImage(const TIMAGE& description);

    std::vector<std::uint8_t> m_ownData;
};

/// The factors that raise the mean of each colour in the area to that of the brightest; a mean of 0 counts as 1.
PerColor<double> CalculateWhiteBalanceFactors(const TIMAGE& image, const PixelArea& area);

}  // namespace kq
