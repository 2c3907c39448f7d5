/*
 * Marks a cross-hair by rewriting samples where they lie, so DoExecute hands back the very layout
 * it was given. It picks the sample type from the bit depth. DrawCrossHair then walks, channel by
 * channel, the two bands that BandsOf computes, and replaces each sample by what Marked returns
 * for it.
 */
#include "filters/FltWatermark.h"

#include <algorithm>

#include "filters/Bands.h"
#include "filters/convert/Strip.h"

namespace kq {
namespace {

struct Band {
    int x;
    int y;
    int width;
    int height;
};

/// The vertical band, then the horizontal one. It is the room below the centre that limits the thickness of both.
std::array<Band, 2> BandsOf(const WatermarkSetup& setup, prim::Size size) {
    // With 100 rows, a centre at y = 98 and a thickness of 10, y becomes 93 and lastRow - y leaves
    // 6, so rows 93 to 98 are marked. The vertical band gets the same 6, cut again only where it
    // would pass the right edge.
    const int wanted = setup.thickness.value_or(1);
    const int x =
        std::clamp(setup.centre ? setup.centre->x - wanted / 2 : (size.width - wanted) / 2, 0, size.width - 1);
    const int lastRow = size.height - 1;
    const int y = std::clamp(setup.centre ? setup.centre->y - wanted / 2 : (size.height - wanted) / 2, 0, lastRow);
    const int thickness = setup.thickness ? std::min(std::max(std::min(wanted, lastRow - y), 1), lastRow) : 1;
    return {Band{x, 0, std::min(thickness, size.width - x), size.height}, Band{0, y, size.width, thickness}};
}

// max must be all ones in binary, as it serves as a bit mask. With max 255, Standard turns 200
// into 264 & 255 = 8. Inverted turns 48 into 207, and a second pass at the crossing gives 48 back.
int Marked(int value, int max, WatermarkColorMode mode, int userColor) {
    switch (mode) {
    case WatermarkColorMode::Inverted:
        return ~value & max;
    case WatermarkColorMode::User:
        return userColor & max;
    default:
        return (value + (max + 1) / 4) & max;
    }
}

template <class T>
void DrawCrossHair(const CImageLayout2D& layout, const WatermarkSetup& setup) {
    const auto strip = convert::Strip::Of(layout);
    const prim::Channels<T> image = strip.Channels<T>();
    const int max = MaxSampleOf<T>(layout);
    const bool packed = image.step > 1;
    const int drawnChannels = image.count == 3 ? 3 : 1;
    for (int channel = 0; channel < drawnChannels; ++channel) {
        const prim::Plane<T> samples =
            packed ? image.planes[0].From(image.positions[channel], 0) : image.planes[channel];
        // Packed colours are looked up by their place in memory: with positions {2, 1, 0}, channel
        // 0 takes userColor[2].
        const int userColor = setup.userColor[packed && drawnChannels > 1 ? image.positions[channel] : 0];
        for (const Band& band : BandsOf(setup, strip.size)) {
            for (int y = band.y; y < band.y + band.height; ++y) {
                for (int x = band.x; x < band.x + band.width; ++x) {
                    T& sample = samples.Row(y)[x * image.step];
                    sample = static_cast<T>(Marked(sample, max, setup.colorMode, userColor));
                }
            }
        }
    }
}

}  // namespace

// DrawCrossHair addresses every sample as a whole uint8_t or uint16_t, so a format that splits
// samples across bytes cannot join this list.
CFltWatermark::CFltWatermark() : CFltBase("Watermark", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
        ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed, ibpfRGBx888Packed,
        ibpfRGBx888Planar, ibpfYUV422Packed, ibpfYUV422_10Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar});
    // clang-format on
}

CImageLayout2D* CFltWatermark::DoExecute(CBufferInstaller&, CRequestMemory&, CImageLayout2D& input) {
    // An empty image must not get further: BandsOf would clamp to an upper bound of -1, below the
    // lower one.
    if (m_setup.layout == WatermarkLayout::CrossHair && input.GetWidth() > 0 && input.GetHeight() > 0) {
        (input.GetFormatInfo().bitDepth > 8 ? DrawCrossHair<uint16_t> : DrawCrossHair<uint8_t>)(input, m_setup);
    }
    return &input;
}

}  // namespace kq
