/*
 * Describes rows of an image to the conversion routines without copying pixels. Of() takes the
 * planes from a layout, Rows() cuts out part of them, and Channels() adds where each channel lies
 * within a pixel. The strips only borrow the memory, so the image must outlive them.
 */
#include "filters/convert/Strip.h"

namespace kq::convert {
namespace {

// Channel c of pixel x lies at sample x * step + positions[c] of its row.
struct SampleOrder {
    int step;
    int channels;
    std::array<int, prim::kMaxChannels> positions;
};

SampleOrder SampleOrderOf(TBufferPixelFormat format) {
    switch (format) {
    case ibpfRGBx888Packed:
        // Three channels are counted, but x has its position ready for ChannelsWithX().
        return {4, 3, {2, 1, 0, 3}};
    case ibpfRGB888Packed:
    case ibpfRGB101010Packed:
    case ibpfRGB121212Packed:
    case ibpfRGB141414Packed:
    case ibpfRGB161616Packed:
        return {3, 3, {2, 1, 0}};
    case ibpfBGR888Packed:
    case ibpfYUV444Packed:
    case ibpfYUV444_10Packed:
        return {3, 3, {0, 1, 2}};
    case ibpfYUV444_UYVPacked:
    case ibpfYUV444_UYV_10Packed:
        // Y lies second and U first, while the channels still count as Y, U, V.
        return {3, 3, {1, 0, 2}};
    case ibpfYUV422Packed:
    case ibpfYUV422_10Packed:
        // The second channel is chroma, with U and V taking turns from pixel to pixel.
        return {2, 2, {0, 1}};
    case ibpfYUV422_UYVYPacked:
    case ibpfYUV422_UYVY_10Packed:
        return {2, 2, {1, 0}};
    case ibpfRGBx888Planar:
        return {1, 3, {}};
    case ibpfYUV422Planar:
        return {1, 2, {}};
    default:
        return {1, 1, {}};
    }
}

}  // namespace

Strip Strip::Of(const CImageLayout2D& layout) {
    const TBufferPixelFormat format = layout.GetFormat();
    Strip strip{.format = format, .size = {layout.GetWidth(), layout.GetHeight()}};
    std::uint8_t* data = layout.GetData();
    const int planes = format == ibpfRGBx888Planar ? 4 : format == ibpfYUV422Planar ? 3 : 1;
    for (int plane = 0; data && plane < planes; ++plane) {
        // Only planar 4:2:2 has a pitch for each plane; the four RGBx planes share the first one.
        strip.planes[plane] = {data + layout.GetChannelOffset(plane),
                               layout.GetLinePitch(format == ibpfYUV422Planar ? plane : 0)};
    }
    return strip;
}

// Can be applied to a part again, since both branches move on from where the strip already starts.
Strip Strip::Rows(int first, int count) const {
    Strip part = *this;
    part.size.height = count;
    if (format == ibpfMono12Packed_V2) {
        // At width 5, row 3 starts after 15 pixels, which is 22.5 bytes, so no pointer could mark
        // it.
        part.firstPixel += std::size_t(first) * size.width;
        return part;
    }
    for (auto& plane : part.planes) {
        plane = plane.From(0, first);
    }
    return part;
}

Strip Strip::As(TBufferPixelFormat other) const {
    Strip relabelled = *this;
    relabelled.format = other;
    return relabelled;
}

int Strip::BitDepth() const {
    return CImageLayout2D::GetChannelBitDepth(format);
}

prim::Size Strip::SampleSize() const {
    // Ten RGB pixels make 30 samples in a row.
    return {size.width * SampleOrderOf(format).step, size.height};
}

template <class T>
prim::Channels<T> Strip::Channels() const {
    const SampleOrder order = SampleOrderOf(format);
    prim::Channels<T> channels{.count = order.channels,
                               .step = order.step,
                               .positions = order.positions,
                               .splitChroma = format == ibpfYUV422Planar};
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
        channels.planes[plane] = {reinterpret_cast<T*>(planes[plane].data), planes[plane].pitch};
    }
    return channels;
}

// The body is visible only in this file, so another sample type needs its own line here.
template prim::Channels<std::uint8_t> Strip::Channels() const;
template prim::Channels<std::uint16_t> Strip::Channels() const;

prim::Channels<std::uint8_t> Strip::ChannelsWithX() const {
    auto channels = Channels<std::uint8_t>();
    channels.count = prim::kMaxChannels;
    return channels;
}

}  // namespace kq::convert
