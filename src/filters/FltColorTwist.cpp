#include "filters/FltColorTwist.h"

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "primitives/Twist.h"

namespace kq {
namespace {

constexpr std::size_t kCostPerPixel = 20;

const char* PrimitiveFor(TBufferPixelFormat format) {
    switch (format) {
    case ibpfRGB888Packed:
    case ibpfBGR888Packed:
        return "ippiColorTwist32f_8u_C3IR";
    case ibpfRGBx888Packed:
        return "ippiColorTwist32f_8u_AC4IR";
    case ibpfRGBx888Planar:
        return "ippiColorTwist32f_8u_IP3R";
    default:
        return "ippiColorTwist32f_16u_C3IR";
    }
}

prim::TwistMatrix ToSinglePrecision(const CFltColorTwist::ColorMatrix& matrix, bool blueFirst) {
    const auto color = [blueFirst](int index) { return blueFirst && index < 3 ? 2 - index : index; };
    prim::TwistMatrix result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            result[row][column] = static_cast<float>(matrix[color(row)][color(column)]);
        }
    }
    return result;
}

template <class T>
void Twist(const CImageLayout2D& layout, const CFltColorTwist::ColorMatrix& colorMatrix) {
    const auto image = convert::Strip::Of(layout);
    const bool blueFirst = image.format != ibpfBGR888Packed;  // the order of the additions shows in the last bit
    const prim::TwistMatrix matrix = ToSinglePrecision(colorMatrix, blueFirst);
    const PrimitiveCall call{"kq::CFltColorTwist::DoExecute", PrimitiveFor(image.format)};
    ForEachBand(call, image.size.height, kCostPerPixel * image.size.width, [&](prim::RowBand band) {
        const convert::Strip rows = image.Rows(band.begin, band.Count());
        prim::Channels<T> channels = rows.Channels<T>();
        if (channels.step == 1) {
            std::swap(channels.planes[0], channels.planes[2]);
        } else {
            channels.positions = {0, 1, 2};
        }
        return prim::ColorTwist(channels, rows.size, matrix, MaxSampleOf<T>(layout));
    });
}

}  // namespace

CFltColorTwist::CFltColorTwist() : CFltBase("ColorTwist", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfNonStandardMono12Packed_V1, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16,
        ibpfBGR888Packed, ibpfRGB888Packed, ibpfRGBx888Packed,
        ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed, ibpfRGBx888Planar});
    // clang-format on
}

CImageLayout2D* CFltColorTwist::DoExecute(CBufferInstaller&, CRequestMemory&, CImageLayout2D& input) {
    if (const PixelFormatInfo& format = input.GetFormatInfo(); format.IsRGB()) {
        (format.bitDepth > 8 ? Twist<std::uint16_t> : Twist<std::uint8_t>)(input, m_matrix);
    }
    return &input;
}

}  // namespace kq
