/*
 * Runs one conversion step of the image chain, from a mosaic to the chosen output format. Setters
 * only store values; the next image carries them into the shared parameter block, where a pending
 * white balance is also settled. After that a kernel is chosen from format and mode, the size is
 * checked, the output is installed, the gain tables are matched to its depth, and the kernel runs.
 * A calibration leaves its outcome behind until somebody takes it.
 */
#include "filters/convert/bayer/FltBayer.h"

#include <algorithm>
#include <utility>

#include "filters/convert/PackedPixels.h"
#include "filters/convert/Strip.h"
#include "filters/convert/bayer/BayerGain.h"
#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"

namespace kq {
namespace {

constexpr int kCenteredAreaSize = 50;

// Neighbours beyond an edge are mirrored from index 1 or size - 2, so two rows and two columns are
// the least a kernel can work with.
bool HoldsWholeCell(const CImageLayout2D& mosaic) {
    return mosaic.GetWidth() >= 2 && mosaic.GetHeight() >= 2;
}

}  // namespace

// Both references are kept, so the block and the work layout must outlive the filter.
CFltBayer::CFltBayer(BayerConversionParams& params, CImageLayout2D& mono12WorkLayout)
    : CFltBase("BayerConversion", true), m_params(params), m_mono12WorkLayout(mono12WorkLayout) {
    AcceptFormats({ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16});
    SetOutputFormat(ibpfRGBx888Packed);
}

bool CFltBayer::IsFormatSupported(const CImageLayout2D& layout) const {
    // A missing parity counts as undefined. Convert() dereferences the attribute without a test,
    // so an image refused here must not get there.
    return layout.GetAttribute(ilaBayerParity).value_or(bmpUndefined) != bmpUndefined &&
           CFltBase::IsFormatSupported(layout);
}

void CFltBayer::SetUVWeights(double uWeight, double vWeight) {
    m_uWeight = uWeight;
    m_vWeight = vWeight;
}

void CFltBayer::SetWhiteBalance(const WhiteBalanceSetup& setup) {
    // Replaces the whole set-up, including gains that an earlier calibration stored in it.
    m_whiteBalance = setup;
    m_applyNewGains = true;
}

std::optional<WhiteBalanceResult> CFltBayer::TakeWhiteBalanceResult() {
    // Taking the result empties it; one that nobody took is overwritten by the next calibration.
    return std::exchange(m_result, std::nullopt);
}

CImageLayout2D* CFltBayer::DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    // Declared out here so that the unpacked buffer stays installed until Convert() has read it;
    // it also tells which image to convert.
    std::optional<BufferInstallationScope> unpacked;
    if (input.GetFormat() == ibpfMono12Packed_V2 && input.GetData() != nullptr) {
        unpacked.emplace(driver, m_mono12WorkLayout, ibpfMono12, input.GetWidth(), input.GetHeight(), false);
        // Convert() takes the parity from these attributes and hands the rest on to the output.
        m_mono12WorkLayout.SetAttributes(input.GetAttributes());
        const auto work = convert::Strip::Of(m_mono12WorkLayout);
        UnpackMono12Packed_V2Lines(input.GetData(), input.GetWidth(), work.Samples<std::uint16_t>(), work.size);
    }
    CImageLayout2D& output = Convert(driver, request, unpacked ? m_mono12WorkLayout : input);
    // Comes after the conversion, because a mosaic that needed no unpacking is read straight from
    // this buffer.
    input.ReleaseBuffer();
    return &output;
}

CImageLayout2D& CFltBayer::Convert(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& mosaic) {
    m_params.parity = *mosaic.GetAttribute(ilaBayerParity);
    m_params.uWeight = m_uWeight;
    m_params.vWeight = m_vWeight;
    // The parity must already be in the block, since measuring copies it from there. This also
    // precedes the size check: an image that is too small still ends a calibration, as not
    // measured, before the exception.
    if (m_applyNewGains) {
        SetNewGainOffset(mosaic, driver.Logger());
    }

    // Throws for an unusable format or mode before any output buffer is requested.
    const Kernel kernel = SelectKernel();
    const int width = mosaic.GetWidth();
    const int height = mosaic.GetHeight();
    if (mosaic.GetData() == nullptr || !HoldsWholeCell(mosaic)) {
        throw EImageProcessing(
            FormatString("%s needs an image of at least 2x2 pixels, got %dx%d", GetName().c_str(), width, height));
    }
    CImageLayout2D& output = InstallOutputOrGiveUp(driver, request, {GetOutputFormat(), width, height});
    output.SetAttributes(mosaic.GetAttributes());
    // The output is no longer a mosaic; with the parity left on, IsFormatSupported() could accept
    // it as one.
    output.RemoveAttribute(ilaBayerParity);

    // SetNewGainOffset() builds the tables for the mosaic's depth, and another worker may have
    // left them at its own, so they are checked against the output for every image.
    if (const int bitDepth = output.GetFormatInfo().bitDepth; m_params.tableBitDepth != bitDepth) {
        m_params.BuildGainLUTs(bitDepth);
    }
    // Multiplies the mosaic's own samples in place, so it must come before the conversion and must
    // not run twice on one image.
    if (kernel.needsGainsApplied) {
        ApplyGain(mosaic);
    }
    kernel.convert(m_params, CImage(mosaic), CImage(output));
    // The buffer was requested at full height; now the layout is cut to the rows delivered, 240
    // for a mosaic of 481.
    if (kernel.halvesHeight) {
        output.Allocate(GetOutputFormat(), width, height / 2);  // a buffer never shrinks, so the pixels stay
    }
    return output;
}

CFltBayer::Kernel CFltBayer::SelectKernel() const {
    switch (GetOutputFormat()) {
    case ibpfMono8:
        return {m_rawToPlanes ? BayerRawToPlanes_8u : BayerToMono8};
    case ibpfMono10:
    case ibpfMono12:
    case ibpfMono14:
    case ibpfMono16:
        // Deeper grey formats hold the four planes whatever m_rawToPlanes says.
        return {BayerRawToPlanes_16u};
    case ibpfRGBx888Packed:
        return SelectColorKernel(BayerToRGBx888Packed_Linear, BayerToRGB8_PackedInterpolation,
                                 BayerToRGB8_LinearPacked);
    case ibpfRGB888Packed:
        return SelectColorKernel(BayerToRGB888Packed_Linear, BayerToRGB8_PackedInterpolation, BayerToRGB8_LinearPacked);
    case ibpfRGB101010Packed:
    case ibpfRGB121212Packed:
    case ibpfRGB141414Packed:
    case ibpfRGB161616Packed:
        return SelectColorKernel(BayerToRGB16Packed_Linear, BayerToRGB16_PackedInterpolation,
                                 BayerToRGB16_LinearPacked);
    case ibpfRGBx888Planar:
        // There is no linear kernel for planar output; without this test the null pointer passed
        // below would be returned and called.
        if (m_mode != bcmPackedInterpolation && m_mode != bcmLinearPacked) {
            throw EImageProcessing("Invalid bayer conversion mode selected");
        }
        return SelectColorKernel(nullptr, BayerToRGBx888Planar_PackedInterpolation, BayerToRGBx888Planar_LinearPacked);
    case ibpfYUV422Packed:
        return {BayerToYUV422Packed};
    default:
        throw EInvalidOutputFormat(FormatString("Invalid output format(%s) reached filter %s",
                                                CImageLayout2D::GetPixelFormatAsString(GetOutputFormat()),
                                                GetName().c_str()));
    }
}

CFltBayer::Kernel CFltBayer::SelectColorKernel(BayerEntryPoint* linear, BayerEntryPoint* packedInterpolation,
                                               BayerEntryPoint* linearPacked) const {
    switch (m_mode) {
    case bcmAdaptiveEdgeSensing:
        return {.convert = BayerToRGB_AdaptiveEdgeSensing, .needsGainsApplied = true};
    case bcmPackedInterpolation:
        return {.convert = packedInterpolation, .halvesHeight = true};
    case bcmLinearPacked:
        return {.convert = linearPacked, .halvesHeight = true};
    default:
        return {.convert = linear};
    }
}

void CFltBayer::ApplyGain(CImageLayout2D& mosaic) const {
    if (!m_params.HasUnitGains()) {
        const auto [red, green, blue] = m_params.gains;
        // Green appears twice because a cell has two green sites.
        ApplyGainBayer(mosaic, m_params.parity, {red, green, blue, green});
    }
}

void CFltBayer::SetNewGainOffset(const CImageLayout2D& mosaic, const LogMsgWriter& logger) {
    // Cleared on reading, so that one request measures one image only.
    if (std::exchange(m_whiteBalance.calibrate, false)) {
        const bool measured = MeasureWhiteBalance(mosaic, logger);
        m_result = {measured, m_whiteBalance.gains};
    }

    // Works on a copy, so the total gain never builds up: a measured 1.5 with a total of 2.0 puts
    // 3.0 in the block while the set-up keeps 1.5.
    PerColor<double> gains = m_whiteBalance.gains;
    for (double& gain : gains) {
        gain *= m_whiteBalance.totalGain;
    }
    const PerColor<double> offsets{m_whiteBalance.offset, m_whiteBalance.offset, m_whiteBalance.offset};
    if (gains != m_params.gains || offsets != m_params.offsets) {
        m_params.gains = gains;
        m_params.offsets = offsets;
        m_params.BuildGainLUTs(mosaic.GetFormatInfo().bitDepth);
    }
    m_applyNewGains = false;
}

bool CFltBayer::MeasureWhiteBalance(const CImageLayout2D& mosaic, const LogMsgWriter& logger) {
    const PixelArea area = GetWhiteBalanceAOI(mosaic.GetWidth(), mosaic.GetHeight());
    // Returning before the gains are assigned keeps the old ones in force.
    if (area.width <= 0 || area.height <= 0 || !HoldsWholeCell(mosaic)) {
        return false;
    }
    const CImage source(mosaic);
    const CImage colors = CImage::ForMeasuring(source);
    if (mosaic.GetData() == nullptr) {
        logger.logError("%s: ERROR!!! Invalid image buffer pointer(imSrc.pData: %p, imDst.pData: %p).\n",
                        "kq::CFltBayer::SetNewGainOffset", nullptr, static_cast<void*>(colors.data));
        return false;
    }

    // With the gains in force, a second calibration would undo the first.
    BayerConversionParams unitGains;
    unitGains.parity = m_params.parity;
    unitGains.processorFlags = m_params.processorFlags;
    (source.ChannelBitDepth() == 8 ? BayerToRGBx888Packed_Linear : BayerToRGB16Packed_Linear)(unitGains, source,
                                                                                              colors);
    m_whiteBalance.gains = CalculateWhiteBalanceFactors(colors, area);
    return true;
}

/// Lies inside the image, but may be empty.
PixelArea CFltBayer::GetWhiteBalanceAOI(int width, int height) const {
    if (m_whiteBalance.areaMode == wbamFull) {
        return {0, 0, width, height};
    }
    // Negative in small images: a width of 40 gives x = -5, which the limits below turn into x = 0
    // and a width of 40.
    const PixelArea centered{(width - kCenteredAreaSize) / 2, (height - kCenteredAreaSize) / 2, kCenteredAreaSize,
                             kCenteredAreaSize};
    const PixelArea& wanted = m_whiteBalance.areaMode == wbamUseAoi ? m_whiteBalance.area : centered;
    const int x = std::max(std::min(wanted.x, width - 1), 0);
    const int y = std::max(std::min(wanted.y, height - 1), 0);
    // A wanted width or height of zero or less passes through, which is why the caller tests for
    // it.
    return {x, y, std::min(wanted.width, width - x), std::min(wanted.height, height - y)};
}

}  // namespace kq
