#pragma once

#include <cstdint>

#include "chain/image/ImageLayout.h"
#include "primitives/Channels.h"

namespace kq::convert {

/// Some whole rows of an image, borrowed: what a conversion routine reads or writes.
struct Strip {
    TBufferPixelFormat format = ibpfRaw;
    prim::Size size;
    std::array<prim::Plane<std::uint8_t>, prim::kMaxChannels> planes{};

    /// Packed 12-bit pixels form one run that ignores the ends of rows. Their plane stays at the start of the run, and
    /// this counts the pixels before the strip.
    std::size_t firstPixel = 0;

    static Strip Of(const CImageLayout2D& layout);

    Strip Rows(int first, int count) const;

    /// The same bytes under another format.
    Strip As(TBufferPixelFormat other) const;

    int BitDepth() const;

    /// The first plane, as samples of type T.
    template <class T>
    prim::Plane<T> Samples() const {
        return {reinterpret_cast<T*>(planes[0].data), planes[0].pitch};
    }

    /// The extent of Samples() for a mono or packed format.
    prim::Size SampleSize() const;

    /// Grey; red, green, blue; Y, U, V; or, for 4:2:2, luma and chroma.
    template <class T>
    prim::Channels<T> Channels() const;

    /// Red, green, blue and x of the two RGBx formats.
    prim::Channels<std::uint8_t> ChannelsWithX() const;
};

}  // namespace kq::convert
