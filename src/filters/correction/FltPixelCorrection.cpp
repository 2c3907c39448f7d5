/*
 * Corrects images pixel by pixel with stored offsets or gains, shows those values in place of the
 * image, or gathers frames to calculate them. The first two run CombineSamples, once
 * CheckSrcLayoutIntersection has found that the correction covers the image. For calibration
 * SetSums must come first; SumCorrectionData then adds each frame, and FinishCalibration turns the
 * sums into a record and the correction in force. CFltDarkCurrent and CFltFlatField supply the
 * arithmetic.
 */
#include "filters/correction/FltPixelCorrection.h"

#include <algorithm>
#include <utility>

#include "filters/convert/PackedPixels.h"
#include "filters/correction/ByteKernels.h"
#include "filters/correction/MonoImage.h"
#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"
#include "primitives/Dispatch.h"
#include "primitives/Parallel.h"

namespace kq {
namespace {

constexpr size_t kCostPerPixel = 4;

std::vector<uint16_t> LowHalves(prim::Plane<uint32_t> values, prim::Size size) {
    std::vector<uint16_t> halves(static_cast<size_t>(size.width) * size.height);
    ShiftMono32ToMono16(values, {halves.data(), size.width * int{sizeof(uint16_t)}}, size);
    return halves;
}

using ByteRowKernel = void(uint8_t* samples, const uint16_t* values, int count);

/// Replaces each sample by kernel(sample, its correction value). Both come in the widths in which they are stored.
/// `byteRows`, if there is one, does the same faster for bytes with 16-bit values.
template <class Kernel>
void CombineSamples(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction, ByteRowKernel* byteRows,
                    Kernel kernel) {
    const SensorRegion inner = SensorRegion::Of(image);
    const SensorRegion& outer = correction.region;
    const auto combineRow = [&]<class T, class Value>(T* row, const Value* values) {
        // Holds for bytes with 16-bit values alone; other combinations, and callers without a row
        // kernel, take the loop below.
        if constexpr (std::is_invocable_v<ByteRowKernel, T*, const Value*, int>) {
            if (byteRows != nullptr) {
                return byteRows(row, values, inner.width);
            }
        }
        prim::VectorLoop(inner.width, [=](int x) { row[x] = static_cast<T>(kernel(row[x], values[x])); });
    };
    const auto combineBand = [&](prim::RowBand band) {
        for (int y = band.begin; y < band.end; ++y) {
            // An image at (10, 5) in a region at (8, 4) that is 100 wide starts at value 1 * 100 +
            // 2 = 102. The region must contain the image, or this runs outside the values.
            const ptrdiff_t first = ptrdiff_t{inner.y - outer.y + y} * outer.width + (inner.x - outer.x);
            WithMonoSamples(image, [&](auto samples) {
                std::visit([&](const auto& values) { combineRow(samples.Row(y), &values[first]); }, *correction.values);
            });
        }
    };
    prim::ParallelRows(inner.height, kCostPerPixel * inner.width, std::cref(combineBand));
}

}  // namespace

CFltPixelCorrectionBase::CFltPixelCorrectionBase(CorrectionImage& correction, std::string name)
    : CFltBase(std::move(name), false), m_correction(correction) {
    AcceptFormats({ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16});
}

void CFltPixelCorrectionBase::SetMode(PixelCorrectionMode mode) {
    m_mode = mode;
    SetEnabled(mode != PixelCorrectionMode::Off);
}

void CFltPixelCorrectionBase::SetSums(CalibrationSums* sums) {
    m_pSums = sums;
    // Starts anew, so that the flag tells whether a frame was added since this call.
    m_addedFrame = false;
}

CImageLayout2D* CFltPixelCorrectionBase::DoExecute(CBufferInstaller& driver, CRequestMemory&, CImageLayout2D& input) {
    // An image without pixels would otherwise still count as a frame in SumCorrectionData.
    if (input.GetWidth() == 0 || input.GetHeight() == 0) {
        return &input;
    }
    if (m_mode == PixelCorrectionMode::On) {
        Correct(input, CheckSrcLayoutIntersection(input, driver.Logger()));
    } else if (m_mode == PixelCorrectionMode::TransmitCorrectionData) {
        // The kernel ignores the sample, and CombineSamples cuts the value to the sample's width:
        // 300 appears as 44 in a byte.
        CombineSamples(input, CheckSrcLayoutIntersection(input, driver.Logger()), nullptr,
                       [](auto, auto value) { return value; });
    } else if (m_mode == PixelCorrectionMode::Calibrate && m_pSums != nullptr) {
        SumCorrectionData(input);
    }
    return &input;
}

CorrectionImage::Snapshot CFltPixelCorrectionBase::CheckSrcLayoutIntersection(const CImageLayout2D& image,
                                                                              const LogMsgWriter& logger) const {
    const SensorRegion inner = SensorRegion::Of(image);
    CorrectionImage::Snapshot correction = m_correction.For(inner);
    // Overlap is not enough, the image must lie inside entirely. A correction with an empty region
    // contains no image that has pixels, so it ends here too.
    if (const SensorRegion& outer = correction.region; !outer.Contains(inner)) {
        logger.logWarning(
            "%s: The ROI of the input image(%d, %d(%dx%d) does not intersect with the ROI of the correction image(%d, "
            "%d(%dx%d). Cannot process data.\n",
            "kq::CFltPixelCorrectionBase::CheckSrcLayoutIntersection", inner.x, inner.y, inner.width, inner.height,
            outer.x, outer.y, outer.width, outer.height);
        throw EImageProcessing(GetName());
    }
    return correction;
}

void CFltPixelCorrectionBase::SumCorrectionData(const CImageLayout2D& image) {
    CalibrationSums& sums = *m_pSums;
    const SensorRegion region = SensorRegion::Of(image);
    const int bitDepth = image.GetFormatInfo().bitDepth;
    // Sums of unlike frames would mix different pixels, scales or colours, so a change starts over
    // with this image. A first frame takes the same way, since fresh sums have an empty region.
    if (region != sums.region || bitDepth != sums.bitDepth || ParityOf(image) != sums.parity) {
        sums = {region, bitDepth, ParityOf(image), 0, std::vector<uint32_t>(region.PixelCount())};
    }
    WithMonoSamples(image, [&](auto samples) {
        prim::ParallelRows(region.height, kCostPerPixel * region.width, [&](prim::RowBand band) {
            for (int y = band.begin; y < band.end; ++y) {
                uint32_t* sum = &sums.values[size_t{1} * y * region.width];
                prim::VectorLoop(region.width, [sum, row = samples.Row(y)](int x) { sum[x] += row[x]; });
            }
        });
    });
    ++sums.frames;
    m_addedFrame = true;
}

std::optional<std::vector<uint8_t>> CFltPixelCorrectionBase::FinishCalibration(const LogMsgWriter& logger,
                                                                               CalibrationSums& sums) const {
    if (sums.frames == 0) {
        logger.logError("%s: Invalid parameter: Calibration end count %d.\n",
                        "kq::CFltPixelCorrectionBase::AverageCorrectionLayout", 0);
        return std::nullopt;
    }
    // Leaves the caller's sums empty, so the next calibration starts from zero.
    auto [region, bitDepth, parity, frames, values] = std::exchange(sums, {});
    for (uint32_t& value : values) {
        value /= frames;
    }
    const prim::Plane<uint32_t> averages{values.data(), region.width * int{sizeof(uint32_t)}};
    // Taken before the loop, which overwrites the averages with the correction values in the same
    // storage.
    const ColourMeans means(averages, {region.width, region.height}, parity);
    bool narrow = true;
    for (int y = 0; y < region.height; ++y) {
        for (int x = 0; x < region.width; ++x) {
            uint32_t& value = averages.Row(y)[x];
            value = CorrectionValue(value, means.At(x, y), bitDepth);
            // A single value that does not fit keeps the whole set in 32 bits.
            narrow = narrow && FitsSixteenBits(value);
        }
    }
    CorrectionValues result = narrow ? CorrectionValues(LowHalves(averages, {region.width, region.height}))
                                     : CorrectionValues(std::move(values));
    // Must precede Replace, into which the result is moved.
    std::vector<uint8_t> record = BuildCorrectionRecord(result);
    m_correction.Replace(std::move(result), region);
    return record;
}

void CFltDarkCurrent::Correct(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction) const {
    const auto max = static_cast<uint16_t>((1 << image.GetFormatInfo().bitDepth) - 1);
    CombineSamples(image, correction, SubtractOffsets, [max]<class Value>(auto sample, Value value) {
        // Unsigned and saturating, so that 16-bit values need no wider lanes.
        const bool isNegative = static_cast<std::make_signed_t<Value>>(value) < 0;
        const Value excess = isNegative ? 0 : value;
        // Negates a negative offset in unsigned arithmetic: 65531 stands for -5 and gives a lack
        // of 5, so 100 becomes 105. An offset of 20 has no lack and makes it 80.
        const auto lack = static_cast<Value>(excess - value);
        const auto lowered = std::min<Value>(std::max<Value>(sample, excess) - excess, max);
        // Adding no more than the room up to `max` clips without wrapping: 253 with a lack of 5
        // gives 255 in 8 bits.
        return static_cast<Value>(lowered + std::min<Value>(lack, max - lowered));
    });
}

bool CFltDarkCurrent::FitsSixteenBits(uint32_t value) const {
    // The low half must give the same number when its sign is extended: -5 does, 40000 comes back
    // as -25536.
    return static_cast<int32_t>(value) == static_cast<int16_t>(value);
}

void CFltFlatField::Correct(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction) const {
    const int bits = image.GetFormatInfo().bitDepth;
    const auto max = static_cast<uint16_t>((1 << bits) - 1);
    CombineSamples(image, correction, ApplyGains, [bits, max]<class Gain>(auto sample, Gain gain) {
        if constexpr (sizeof(Gain) == 2) {
            // The gain has as many fraction bits as the image has bits, and the product of two
            // 16-bit numbers still fits 32.
            return std::min<uint32_t>(uint32_t{sample} * gain >> bits, max);
        } else {
            // The whole part and the fraction apart, so that nothing overflows 32 bits.
            const uint32_t whole = std::min<uint32_t>(gain >> bits, max);
            // `max` also masks the fraction. In 12 bits a gain of 10240 is 2.5, so 1001 gives 2002
            // + 500 = 2502.
            return std::min<uint32_t>(sample * whole + (sample * (gain & max) >> bits), max);
        }
    });
}

uint32_t CFltFlatField::CorrectionValue(uint32_t average, uint32_t mean, int bitDepth) const {
    // An average of 50 under a mean of 100 gives 512 in 8 bits, a gain of 2. An average of 0 gets
    // the neutral gain instead of a division by 0, and a mean of 0 counts as 1 so that the gain
    // does not vanish.
    return average != 0 ? (std::max(mean, 1U) << bitDepth) / average : 1U << bitDepth;
}

}  // namespace kq
