/*
 * Converts between grey, RGB and YUV one strip at a time. Most routines hand a row function to
 * Transform(), which adds the source's Levels and lets prim::TransformPixels() supply the rows;
 * the 8-bit RGB conversions go straight to primitives instead. Row functions see 4:2:2 as a luma
 * row and a row of alternating U and V, and treat an odd last pixel apart from the pairs.
 */
#include <algorithm>

#include "filters/convert/Routines.h"
#include "foundation/Bits.h"
#include "primitives/Colour.h"
#include "primitives/Dispatch.h"

namespace kq::convert {
namespace {

using Byte = std::uint8_t;
using Word = std::uint16_t;
using prim::ChannelRows;
using prim::Pair;
using prim::VectorLoop;
using Pixel = std::array<int, 3>;

constexpr double kRedInY = 0.299, kGreenInY = 0.587, kBlueInY = 0.114;
constexpr double kUScale = 0.492, kVScale = 0.877;
constexpr double kVInRed = 1.14, kUInGreen = 0.394, kVInGreen = 0.581, kUInBlue = 2.032;

/// The neutral chroma and the largest sample of a depth.
struct Levels {
    // Must stay declared before `max`, which is computed from it: 128 gives 255, and 512 gives
    // 1023.
    int mid;
    int max;

    explicit Levels(const Strip& image)
        : mid(image.BitDepth() > 8 ? BitMask16(image.BitDepth() - 1) : BitMask8(image.BitDepth() - 1)),
          max(2 * mid - 1) {}
};

// The chroma uses the luma before truncation, and results may leave the range. For 10-bit red
// (1023, 0, 0) the luma is 305.877, which gives Y 305, U 512 - 150 = 362 and V 512 + 628 = 1140;
// TransformRow() then limits V to 1023.
Pixel RGBToYUVPixel(int red, int green, int blue, int mid) {
    const double y = kGreenInY * green + kRedInY * red + kBlueInY * blue;
    return {static_cast<int>(y), mid + static_cast<int>(kUScale * (blue - y)),
            mid + static_cast<int>(kVScale * (red - y))};
}

Pixel YUVToRGBPixel(int y, int u, int v, int mid) {
    return {static_cast<int>(y + kVInRed * (v - mid)),
            static_cast<int>(y - kUInGreen * (u - mid) - kVInGreen * (v - mid)),
            static_cast<int>(y + kUInBlue * (u - mid))};
}

/// Unlike YUVToRGBPixel(), truncates the chroma terms before it adds the luma.
Pixel YUV422ToRGBPixel(int y, int u, int v, int mid) {
    // With y 100 and v one below mid, red is 100 - 1 = 99 here, but 98.86 truncated to 98 in
    // YUVToRGBPixel().
    return {y + static_cast<int>(kVInRed * (v - mid)),
            y - static_cast<int>(kUInGreen * (u - mid) + kVInGreen * (v - mid)),
            y + static_cast<int>(kUInBlue * (u - mid))};
}

/// May work in place.
template <auto PixelFunction, class T>
void TransformRow(const ChannelRows<T>& in, const ChannelRows<T>& out, int count, Levels levels) {
    VectorLoop(count, [in, out, levels](int x) {
        // All three samples are read before one is written, which is what allows `in` and `out` to
        // be the same rows.
        const Pixel pixel = PixelFunction(in[0][x], in[1][x], in[2][x], levels.mid);
        const auto limited = [&](int value) { return static_cast<T>(std::min(std::max(value, 0), levels.max)); };
        out[0][x] = limited(pixel[0]);
        out[1][x] = limited(pixel[1]);
        out[2][x] = limited(pixel[2]);
    });
}

/// Gives every pixel of a 4:2:2 row its pair's U and V.
template <class T>
void RepeatChroma(const ChannelRows<T>& in, const ChannelRows<T>& out, int count, int mid) {
    std::copy_n(in[0], count, out[0]);
    VectorLoop(count / 2, [in, out](int pair) {
        const auto [u, v] = Pair<T>::Load(in[1] + 2 * pair);
        Pair<T>{u, u}.Store(out[1] + 2 * pair);
        Pair<T>{v, v}.Store(out[2] + 2 * pair);
    });
    // An odd count makes x even, so in[1][x] is a U. At width 5 the last pixel takes its U from
    // index 4 and its V from index 3; at width 1 there is no V at all, and the neutral value
    // stands in.
    if (const int x = count - 1; count % 2 != 0) {
        out[1][x] = in[1][x];
        out[2][x] = x > 0 ? in[1][x - 1] : static_cast<T>(mid);
    }
}

/// `kernel` takes the source rows, the destination rows, the count and the source's Levels.
template <class T, class Kernel>
Status Transform(const Strip& source, const Strip& destination, Kernel kernel) {
    // The levels come from the source alone, so a destination of another depth would get the wrong
    // neutral chroma and limit.
    const auto withLevels = [&, levels = Levels(source)](const ChannelRows<T>& in, const ChannelRows<T>& out,
                                                         int count) { kernel(in, out, count, levels); };
    return prim::TransformPixels(source.Channels<T>(), destination.Channels<T>(), source.size, withLevels);
}

}  // namespace

template <class T>
Status GreyToYUV(const Strip& source, const Strip& destination) {
    return Transform<T>(source, destination, [](const auto& in, const auto& out, int count, Levels levels) {
        std::copy_n(in[0], count, out[0]);
        for (T* chroma : {out[1], out[2]}) {
            // A null row gets a count of 0 and is skipped. U and V share the same neutral value,
            // so their order in a 4:2:2 row does not matter.
            std::fill_n(chroma, chroma ? count : 0, static_cast<T>(levels.mid));
        }
    });
}

Status FlipYUV422Pairs(const Strip& source, const Strip& destination) {
    // Width 5 becomes 4, which keeps the last pixel out of the exchange. Width 1 would become 0,
    // so the primitive is not called for it.
    const prim::Size pairs{source.size.width / 2 * 2, source.size.height};
    return source.size.width == 1 ? Status::Ok
                                  : prim::CopyChannels(source.Channels<Byte>(), destination.Channels<Byte>(), pairs);
}

template <class T>
Status YUV422ToYUV444(const Strip& source, const Strip& destination) {
    return Transform<T>(source, destination, [](const auto& in, const auto& out, int count, Levels levels) {
        RepeatChroma(in, out, count, levels.mid);
    });
}

template <class T>
Status YUV444ToYUV422(const Strip& source, const Strip& destination) {
    return Transform<T>(source, destination, [](const auto& in, const auto& out, int count, Levels) {
        std::copy_n(in[0], count, out[0]);
        VectorLoop(count / 2, [in, out](int pair) {
            const auto mean = [pair](const T* row) {
                const auto [first, second] = Pair<T>::Load(row + 2 * pair);
                // U values of 101 and 104 add up to 205 and give 102.
                return prim::Wide<T>((first + second) >> 1);
            };
            Pair<T>{mean(in[1]), mean(in[2])}.Store(out[1] + 2 * pair);
        });
        if (count % 2 != 0) {
            // Only the U of an odd last pixel has a place in the row; its V is dropped.
            out[1][count - 1] = in[1][count - 1];
        }
    });
}

Status RGBToYUV444(const Strip& source, const Strip& destination) {
    return prim::RGBToYUV(source.Channels<Byte>(), destination.Channels<Byte>(), source.size);
}

Status RGBToYUV422(const Strip& source, const Strip& destination) {
    // PutRedFirst() may reorder the bytes under `source`, whose format then no longer describes
    // them. The conversion must therefore read through `colours`.
    prim::Channels<Byte> colours;
    const Status status = PutRedFirst(source, colours);
    return status != Status::Ok ? status : prim::RGBToYUV422(colours, destination.Channels<Byte>(), source.size);
}

Status YUV422ToRGB(const Strip& source, const Strip& destination) {
    return prim::YUV422ToRGB(source.Channels<Byte>(), destination.Channels<Byte>(), source.size);
}

Status RGB16ToYUV444(const Strip& source, const Strip& destination) {
    return Transform<Word>(source, destination, TransformRow<RGBToYUVPixel, Word>);
}

template <class T>
Status YUV444ToRGB(const Strip& source, const Strip& destination) {
    return Transform<T>(source, destination, TransformRow<YUVToRGBPixel, T>);
}

Status YUV422_10PackedToRGB16Packed(const Strip& source, const Strip& destination) {
    return Transform<Word>(source, destination, [](const auto& in, const auto& out, int count, Levels levels) {
        // The destination rows hold the YUV values for a moment, and the next call turns them into
        // RGB in place, so no scratch row is needed.
        RepeatChroma(in, out, count, levels.mid);
        TransformRow<YUV422ToRGBPixel>(out, out, count, levels);
    });
}

// The route table uses these templates from another file, so both sample types have to be
// instantiated here.
#define KQ_INSTANTIATE(T)                                          \
    template Status GreyToYUV<T>(const Strip&, const Strip&);      \
    template Status YUV422ToYUV444<T>(const Strip&, const Strip&); \
    template Status YUV444ToYUV422<T>(const Strip&, const Strip&); \
    template Status YUV444ToRGB<T>(const Strip&, const Strip&);
KQ_INSTANTIATE(Byte)
KQ_INSTANTIATE(Word)

}  // namespace kq::convert
