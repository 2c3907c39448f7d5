/*
 * Describes where an image's pixels lie and measures the mean of each colour for white balance.
 * SumChannels reads bytes or 16-bit words depending on the bits per channel, so bitsPerPixel and
 * channelCount must agree. CalculateWhiteBalanceFactors turns its means into factors, and CImage
 * allocates a buffer where the description has no data.
 */
#include "filters/convert/bayer/TImage.h"

#include <algorithm>

#include "chain/image/ImageLayout.h"

namespace kq {
namespace {

template <class T>
PerColor<int> ChannelMeans(const TIMAGE& image, const PixelArea& area) {
    // 64 bits, since bright 16-bit samples overflow 32 after some 65,000 pixels.
    PerColor<std::uint64_t> sums{};
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const auto* pixel = reinterpret_cast<const T*>(image.PixelAt(x, y));
            sums[bcBlue] += pixel[0];
            sums[bcGreen] += pixel[1];
            sums[bcRed] += pixel[2];
        }
    }
    // Dividing twice truncates to the same mean as dividing by the product, which could overflow
    // an int.
    const auto mean = [&](BayerColor color) { return static_cast<int>(sums[color] / area.width / area.height); };
    return {mean(bcRed), mean(bcGreen), mean(bcBlue)};
}

TIMAGE Describe(const CImageLayout2D& layout) {
    const int channels = layout.GetChannelCountOfLayout();
    return {.data = layout.GetData(),
            .linePitch = static_cast<std::uint32_t>(layout.GetLinePitch()),
            .width = static_cast<std::uint32_t>(layout.GetWidth()),
            .height = static_cast<std::uint32_t>(layout.GetHeight()),
            .pixelPitch = static_cast<std::uint16_t>(layout.GetPixelPitch(0)),
            .bitsPerPixel = static_cast<std::uint16_t>(layout.GetFormatInfo().bitDepth * channels),
            .channelCount = static_cast<std::uint16_t>(channels)};
}

}  // namespace

PerColor<int> TIMAGE::SumChannels(const PixelArea& area) const {
    return ChannelBitDepth() <= 8 ? ChannelMeans<std::uint8_t>(*this, area) : ChannelMeans<std::uint16_t>(*this, area);
}

CImage::CImage(const TIMAGE& description) : TIMAGE(description) {
    if (!data) {
        m_ownData.resize(std::size_t{linePitch} * height);
        data = m_ownData.data();
    }
}

CImage::CImage(const CImageLayout2D& layout) : CImage(Describe(layout)) {}

CImage CImage::ForMeasuring(const TIMAGE& mosaic) {
    const bool deep = mosaic.ChannelBitDepth() > 8;
    const std::uint16_t channels = deep ? 3 : 4;
    // A 10-bit mosaic gets 6 bytes and 30 bits for 3 channels, from which ChannelBitDepth finds 10
    // again; an 8-bit one gets 4 bytes and 32 bits for 4.
    const std::uint16_t pixelBytes = deep ? 6 : 4;
    return CImage(TIMAGE{.linePitch = mosaic.width * pixelBytes,
                         .width = mosaic.width,
                         .height = mosaic.height,
                         .pixelPitch = pixelBytes,
                         .bitsPerPixel = static_cast<std::uint16_t>(channels * mosaic.ChannelBitDepth()),
                         .channelCount = channels});
}

PerColor<double> CalculateWhiteBalanceFactors(const TIMAGE& image, const PixelArea& area) {
    PerColor<int> means = image.SumChannels(area);
    // Keeps the divisions below from meeting 0. Means of 50, 100 and 80 give the factors 2, 1 and
    // 1.25.
    std::ranges::replace(means, 0, 1);
    const double brightest = std::ranges::max(means);
    return {brightest / means[bcRed], brightest / means[bcGreen], brightest / means[bcBlue]};
}

}  // namespace kq
