/*
 * Resizes an image to the configured size in a newly installed output, then releases the input.
 * DoExecute selects the sample type and handles failures, while Scale describes the task as a job
 * and runs the resizer over bands of output rows. The resizer is kept between images and rebuilt
 * when the job changes.
 */
#include "filters/FltSoftScaler.h"

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"

namespace kq {
namespace {

/// By the bytes in a sample and the samples in a pixel.
constexpr const char* kPackedPrimitives[2][4] = {
    {"ippiResizeSqrPixel_8u_C1R", "ippiResizeYUV422_8u_C2R", "ippiResizeSqrPixel_8u_C3R", "ippiResizeSqrPixel_8u_C4R"},
    {"ippiResizeSqrPixel_16u_C1R", nullptr, "ippiResizeSqrPixel_16u_C3R"}};
constexpr const char* kPlanarPrimitive = "ippiResizeSqrPixel_8u_P3R";

/// Whole source rows are mixed, however narrow the result is.
std::size_t RowCost(int step, int sourceWidth, int width) {
    constexpr std::size_t kPerSourceSample = 6;
    constexpr std::size_t kPerSample = 12;
    // A packed RGB row reduced from 1000 to 100 pixels costs 3 * (6000 + 1200) = 21600, most of it
    // for reading the source.
    return step * (kPerSourceSample * sourceWidth + kPerSample * width);
}

}  // namespace

// The 4:2:2 formats listed are 8-bit ones, so the null name for two 16-bit samples per pixel is
// not reached.
CFltSoftScaler::CFltSoftScaler() : CFltBase("SoftScaler", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
        ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
        ibpfRGBx888Packed, ibpfRGBx888Planar, ibpfYUV422Packed, ibpfYUV422_UYVYPacked,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed});
    // clang-format on
}

CImageLayout2D* CFltSoftScaler::DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    CImageLayout2D& output = InstallOutputOrGiveUp(driver, request, {input.GetFormat(), m_size.width, m_size.height});
    // Releases the output on any exception, including the one that replaces bad_alloc below. The
    // input keeps its buffer in that case.
    ScopeExit discard([&] { output.ReleaseBuffer(); });
    output.SetAttributes(input.GetAttributes());
    try {
        input.GetFormatInfo().bitDepth > 8 ? Scale<std::uint16_t>(input, output) : Scale<std::uint8_t>(input, output);
    } catch (const std::bad_alloc&) {
        throw EImageProcessing(GetName() + ": No memory for the work buffer");
    }
    discard.Dismiss();
    input.ReleaseBuffer();
    return &output;
}

template <class T>
void CFltSoftScaler::Scale(const CImageLayout2D& input, const CImageLayout2D& output) {
    const auto source = convert::Strip::Of(input).Channels<T>();
    const auto target = convert::Strip::Of(output).Channels<T>();
    const prim::ResizeJob job{.source = {input.GetWidth(), input.GetHeight()},
                              .destination = m_size,
                              .interpolation = m_interpolation,
                              .step = source.step,
                              .chromaPosition = source.step == 2 ? source.positions[1] : -1};
    // Any difference in sizes, interpolation or layout calls for a new resizer. If building it
    // throws, the optional is left empty and the next image tries again.
    if (!m_resizer || m_resizer->Job() != job) {
        m_resizer.emplace(job);
    }

    // Packed pixels are resized in one pass, planar channels in one pass each with the same
    // resizer, as their planes are equal in size.
    const int planes = source.step == 1 ? source.count : 1;
    const PrimitiveCall call{"kq::CFltSoftScaler::DoExecute",
                             planes > 1 ? kPlanarPrimitive : kPackedPrimitives[sizeof(T) - 1][source.step - 1]};
    for (int plane = 0; plane < planes; ++plane) {
        ForEachBand(call, m_size.height, RowCost(source.step, input.GetWidth(), m_size.width), [&](prim::RowBand band) {
            return m_resizer->Resize(source.planes[plane], target.planes[plane], band, MaxSampleOf<T>(input));
        });
    }
}

}  // namespace kq
