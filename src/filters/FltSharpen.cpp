/*
 * Sharpens an image into a newly installed output and then releases the input. DoExecute handles
 * mono and RGBx directly through Sharpen, or passes RGBx to SharpenLuminance, which converts to
 * YUV, sharpens Y and converts back. That way borrows the shared work layout for the length of one
 * call.
 */
#include "filters/FltSharpen.h"

#include "filters/Bands.h"
#include "foundation/ScopeExit.h"
#include "primitives/Colour.h"
#include "primitives/Sharpen.h"

namespace kq {
namespace {

using convert::Strip;
using Bytes = prim::Plane<std::uint8_t>;

constexpr PrimitiveCall kSharpenMono{"kq::CFltSharpen::Mono8", "ippiFilterSharpen_8u_C1R"};
constexpr PrimitiveCall kSharpenColor{"kq::CFltSharpen::RGBx888Packed", "ippiFilterSharpen_8u_AC4R"};
constexpr PrimitiveCall kToYUV{"kq::CFltSharpen::RGBx888Packed_YMethod", "ippiRGBToYUV422_8u_C3P3R"};
constexpr PrimitiveCall kFromYUV{"kq::CFltSharpen::RGBx888Packed_YMethod", "ippiYUV422ToRGB_8u_P3AC4R"};

constexpr int kRGBxBytes = 4;
constexpr std::size_t kCostPerSample = 4;

// Source and target must be different planes, because a pixel's result depends on neighbours that
// have to be still unsharpened. The planes are passed whole, so that a band can read rows beyond
// its edges.
void Sharpen(const PrimitiveCall& call, Bytes source, Bytes target, prim::Size size, int step) {
    ForEachBand(call, size.height, kCostPerSample * size.width * step,
                [&](prim::RowBand band) { return prim::Sharpen(source, target, size, step, band); });
}

}  // namespace

// Keeps a reference to the work layout, which must therefore outlive the filter.
CFltSharpen::CFltSharpen(CImageLayout2D& workLayout) : CFltBase("Sharpen", false), m_workLayout(workLayout) {
    AcceptFormats({ibpfMono8, ibpfRGBx888Packed});
}

CImageLayout2D* CFltSharpen::DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    const Strip source = Strip::Of(input);
    CImageLayout2D& output =
        InstallOutputOrGiveUp(driver, request, {source.format, source.size.width, source.size.height});
    // Gives the output's buffer back if a later step throws. The input is released only after
    // success, so a failure leaves it intact.
    ScopeExit discard([&] { output.ReleaseBuffer(); });
    output.SetAttributes(input.GetAttributes());

    const Strip target = Strip::Of(output);
    if (source.format == ibpfMono8) {
        Sharpen(kSharpenMono, source.planes[0], target.planes[0], source.size, 1);
    } else if (m_luminanceOnly) {
        SharpenLuminance(driver, source, target);
    } else {
        Sharpen(kSharpenColor, source.planes[0], target.planes[0], source.size, kRGBxBytes);
    }
    discard.Dismiss();
    input.ReleaseBuffer();
    return &output;
}

void CFltSharpen::SharpenLuminance(CBufferInstaller& driver, const Strip& source, const Strip& target) {
    const auto [width, height] = source.size;
    // The planes serve as Y, U, V and the sharpened Y. Their memory is tied to this scope, so
    // nothing may refer to them after the return.
    const BufferInstallationScope memory(driver, m_workLayout, ibpfRGBx888Planar, width, height);  // four planes
    const auto [luma, u, v, sharpLuma] = Strip::Of(m_workLayout).planes;

    // Serves both directions; `y` is the plane to fill on the way there and the sharpened one on
    // the way back. Each row converts alone, so the planes can simply be shifted to the band's
    // first row.
    const auto convert = [&](const PrimitiveCall& call, const Strip& image, Bytes y, bool toYUV) {
        ForEachBand(call, height, kCostPerSample * kRGBxBytes * width, [&](prim::RowBand band) {
            using Channels = prim::Channels<std::uint8_t>;
            // The first byte is weighted as red on both ways, although it is blue.
            const auto rgb = Channels::Packed(image.planes[0].From(0, band.begin), kRGBxBytes, {0, 1, 2});
            const auto yuv = Channels::Planar422(y.From(0, band.begin), u.From(0, band.begin), v.From(0, band.begin));
            const prim::Size size{width, band.Count()};
            return toYUV ? prim::RGBToYUV422(rgb, yuv, size) : prim::YUV422ToRGB(yuv, rgb, size);
        });
    };
    convert(kToYUV, source, luma, true);
    Sharpen(kSharpenMono, luma, sharpLuma, source.size, 1);
    convert(kFromYUV, target, sharpLuma, false);
}

}  // namespace kq
