#include "primitives/Colour.h"

#include <algorithm>
#include <bit>

#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

using Byte = std::uint8_t;
using ByteRows = ChannelRows<Byte>;

// The coefficients, in thousandths.
constexpr int kUnit = 1000;
constexpr int kRedInY = 299, kGreenInY = 587, kBlueInY = 114;
constexpr int kUScale = 492, kVScale = 877;
constexpr int kVInRed = 1140, kUInGreen = -394, kVInGreen = -581, kUInBlue = 2032;

constexpr int kNeutral = 128;

// With 8-bit samples these binary fractions stay within half a thousandth of the exact sum, which is a whole number of
// thousandths. Adding 0.5005 and cutting off therefore rounds exactly as a division would.
constexpr int kFractionBits = 22;
constexpr int Fixed(double thousandths) {
    return static_cast<int>(thousandths / kUnit * (1 << kFractionBits) + (thousandths < 0 ? -0.5 : 0.5));
}
constexpr int kRounding = Fixed(500.5);

constexpr int LumaThousandths(int red, int green, int blue) {
    return kRedInY * red + kGreenInY * green + kBlueInY * blue;
}

template <class T>
T Luma(int red, int green, int blue) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>((Fixed(kRedInY) * red + Fixed(kGreenInY) * green + Fixed(kBlueInY) * blue + kRounding) >>
                              kFractionBits);
    } else {
        return static_cast<T>(static_cast<unsigned>(LumaThousandths(red, green, blue) + kUnit / 2) / kUnit);
    }
}

/// U or V from two pixels' sums of blue or red and of LumaThousandths().
Byte MeanChroma(int scale, int colourSum, int lumaSum) {
    constexpr int kDivisor = 2 * kUnit * kUnit;
    const int scaled = scale * (kUnit * colourSum - lumaSum) + kNeutral * kDivisor + kDivisor / 2;
    return static_cast<Byte>(static_cast<unsigned>(std::clamp(scaled, 0, UINT8_MAX * kDivisor)) / kDivisor);
}

/// What a chroma adds to the luma for one colour.
template <int UWeight, int VWeight>
std::int16_t ChromaTerm(int u, int v) {
    constexpr int kOffset = kRounding - kNeutral * (Fixed(UWeight) + Fixed(VWeight));
    const auto sum = static_cast<unsigned>(Fixed(UWeight)) * u + static_cast<unsigned>(Fixed(VWeight)) * v + kOffset;
    return static_cast<std::int16_t>(static_cast<int>(sum) >> kFractionBits);
}

Pair<Byte> AddSaturated(Pair<Byte> luma, std::int16_t term) {
    const auto add = [term](std::uint16_t value) {
        const auto sum = static_cast<std::int16_t>(value + term);
        return static_cast<std::uint16_t>(std::min<std::int16_t>(std::max<std::int16_t>(sum, 0), UINT8_MAX));
    };
    return {add(luma.first), add(luma.second)};
}

std::array<Pair<Byte>, 3> PairToRGB(Pair<Byte> luma, Pair<Byte> chroma) {
    const auto [u, v] = chroma;
    return {AddSaturated(luma, ChromaTerm<0, kVInRed>(u, v)),
            AddSaturated(luma, ChromaTerm<kUInGreen, kVInGreen>(u, v)),
            AddSaturated(luma, ChromaTerm<kUInBlue, 0>(u, v))};
}

template <class T>
void LumaRow(const ChannelRows<T>& rgb, const ChannelRows<T>& out, int count) {
    VectorLoop(count, [rgb, luma = out[0]](int x) { luma[x] = Luma<T>(rgb[0][x], rgb[1][x], rgb[2][x]); });
}

void RGBToYUVRow(const ByteRows& rgb, const ByteRows& yuv, int count) {
    VectorLoop(count, [rgb, yuv](int x) {
        const int red = rgb[0][x], green = rgb[1][x], blue = rgb[2][x];
        const int luma = LumaThousandths(red, green, blue);
        yuv[0][x] = Luma<Byte>(red, green, blue);
        yuv[1][x] = MeanChroma(kUScale, 2 * blue, 2 * luma);
        yuv[2][x] = MeanChroma(kVScale, 2 * red, 2 * luma);
    });
}

void RGBToYUV422Row(const ByteRows& rgb, const ByteRows& yuv, int count) {
    LumaRow(rgb, yuv, count);
    VectorLoop(count / 2, [rgb, chroma = yuv[1]](int pair) {
        const auto sum = [pair](const Byte* row) {
            const auto samples = Pair<Byte>::Load(row + 2 * pair);
            return samples.first + samples.second;
        };
        const int red = sum(rgb[0]), blue = sum(rgb[2]);
        const int luma = LumaThousandths(red, sum(rgb[1]), blue);
        Pair<Byte>{MeanChroma(kUScale, blue, luma), MeanChroma(kVScale, red, luma)}.Store(chroma + 2 * pair);
    });
    if (const int x = count - 1; count % 2 != 0) {
        yuv[1][x] = MeanChroma(kUScale, 2 * rgb[2][x], 2 * LumaThousandths(rgb[0][x], rgb[1][x], rgb[2][x]));
    }
}

void YUV422ToRGBRow(const ByteRows& yuv, const ByteRows& rgb, int count) {
    VectorLoop(count / 2, [yuv, rgb](int pair) {
        const int x = 2 * pair;
        const auto colours = PairToRGB(Pair<Byte>::Load(yuv[0] + x), Pair<Byte>::Load(yuv[1] + x));
        colours[0].Store(rgb[0] + x);
        colours[1].Store(rgb[1] + x);
        colours[2].Store(rgb[2] + x);
    });
    if (const int x = count - 1; count % 2 != 0) {
        const auto colours = PairToRGB({yuv[0][x], 0}, {yuv[1][x], x > 0 ? yuv[1][x - 1] : Byte{kNeutral}});
        for (std::size_t channel = 0; channel < colours.size(); ++channel) {
            rgb[channel][x] = static_cast<Byte>(colours[channel].first);
        }
    }
}

}  // namespace

template <class T>
Status RGBToGray(const Channels<T>& rgb, Plane<T> gray, Size size) {
    return TransformPixels(rgb, Channels<T>::Planar({gray}), size, LumaRow<T>);
}

template Status RGBToGray(const Channels<std::uint8_t>&, Plane<std::uint8_t>, Size);
template Status RGBToGray(const Channels<std::uint16_t>&, Plane<std::uint16_t>, Size);

Status BGRxToRGBxAndGray(Plane<Byte> pixels, Plane<Byte> gray, Size size) {
    const Status status = CheckAll(size, Channels<Byte>::Packed(pixels, 4, {}), gray);
    for (int y = 0; status == Status::Ok && y < size.height; ++y) {
        VectorLoop(size.width, [row = pixels.Row(y), luma = gray.Row(y)](int x) {
            constexpr std::uint32_t kRedAndBlue = 0x00FF00FF;
            std::uint32_t word;
            std::memcpy(&word, row + 4 * x, sizeof word);
            luma[x] = Luma<Byte>(word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF);
            word = (word & ~kRedAndBlue) | (std::rotl(word, 16) & kRedAndBlue);
            std::memcpy(row + 4 * x, &word, sizeof word);
        });
    }
    return status;
}

Status RGBToYUV(const Channels<Byte>& rgb, const Channels<Byte>& yuv, Size size) {
    return TransformPixels(rgb, yuv, size, RGBToYUVRow);
}

Status RGBToYUV422(const Channels<Byte>& rgb, const Channels<Byte>& yuv, Size size) {
    return TransformPixels(rgb, yuv, size, RGBToYUV422Row);
}

Status YUV422ToRGB(const Channels<Byte>& yuv, const Channels<Byte>& rgb, Size size) {
    return TransformPixels(yuv, rgb, size, YUV422ToRGBRow);
}

}  // namespace kq::prim
