#include "filters/FltChannelSplit.h"

#include <algorithm>
#include <cstring>

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "foundation/ScopeExit.h"
#include "primitives/Dispatch.h"
#include "primitives/Samples.h"

namespace kq {
namespace {

using Mode = ChannelSplitMode;

constexpr int kMosaicCells = 4;
constexpr int kTenBits = 10;

/// One channel of the input, and its place in the output. Positions count samples.
struct Part {
    int plane = 0;
    int firstRow = 0;
    int firstSample = 0;  ///< of BGR101010Packed_V2: which ten bits of the pixel
    int rowStep = 1;
    int sampleStep = 1;
    prim::Size size;
    ptrdiff_t target = 0;  ///< the output has no padding
};

struct Plan {
    prim::Size outputSize;
    std::array<Part, prim::kMaxChannels> storage{};
    int count = 0;

    std::span<Part> Parts() { return std::span(storage).first(count); }
    void Add(const Part& part) { storage[count++] = part; }
};

/// The channels in the order in which the mode counts them. That this differs between the modes is relied on.
Plan ChannelsOf(const CImageLayout2D& image, Mode mode) {
    const TBufferPixelFormat format = image.GetFormat();
    const prim::Size size{image.GetWidth(), image.GetHeight()};
    const prim::Size halfWidth{size.width / 2, size.height};
    const auto strip = convert::Strip::Of(image);
    const auto order = format == ibpfRGBx888Packed ? strip.ChannelsWithX() : strip.Channels<uint8_t>();
    const bool extracts = mode == Mode::ExtractSingle;
    Plan plan;
    if (format == ibpfBGR101010Packed_V2) {
        for (int i = 0; i < 3; ++i) {
            plan.Add({.firstSample = extracts ? i : 2 - i, .size = size});
        }
    } else if (order.count == 1 && image.HasAttribute(ilaBayerParity)) {
        for (int cell = 0; cell < kMosaicCells; ++cell) {
            plan.Add({0, cell / 2, cell % 2, 2, 2, {size.width / 2, size.height / 2}});
        }
    } else if (order.step == 1) {
        const bool reversed = format == ibpfRGBx888Planar && mode == Mode::Horizontal;
        for (int i = 0; i < image.GetChannelCountOfLayout(); ++i) {
            plan.Add({.plane = reversed ? 2 - i : i, .size = order.splitChroma && i > 0 ? halfWidth : size});
        }
    } else if (order.step == 2) {
        plan.Add({.firstSample = order.positions[0], .sampleStep = 2, .size = size});
        plan.Add({.firstSample = order.positions[1], .sampleStep = 4, .size = halfWidth});
        plan.Add({.firstSample = order.positions[1] + 2, .sampleStep = 4, .size = halfWidth});
        if (extracts && order.positions[0] != 0) {
            std::swap(plan.storage[0], plan.storage[1]);
        }
    } else {
        const bool asStored = extracts && format == ibpfRGBx888Packed;
        for (int i = 0; i < order.count; ++i) {
            plan.Add({.firstSample = asStored ? i : order.positions[i], .sampleStep = order.step, .size = size});
        }
    }
    return plan;
}

/// At odd sizes the cells' images do not start at whole rows or columns of theirs; clients know where they do.
void ArrangeMosaic(Plan& plan, const CImageLayout2D& image, Mode mode) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const bool vertical = mode == Mode::Vertical;
    const bool bitPacked = image.GetFormatInfo().arrangement == Arrangement::BitPacked;
    const ptrdiff_t sampleBytes = image.GetFormatInfo().bytesPerPixel;
    plan.outputSize = vertical ? prim::Size{width / 2, height * 2} : prim::Size{width * 2, height / 2};
    for (int cell = 0; cell < kMosaicCells; ++cell) {
        Part& part = plan.storage[cell];
        if (bitPacked) {
            part.target = ptrdiff_t{cell} * part.size.width * (vertical ? part.size.height : 1);
        } else if (vertical) {
            part.target = cell * (sampleBytes * height * part.size.width / 2) / sampleBytes;
        } else {
            part.target = ptrdiff_t{cell} * width / 2;
        }
    }
}

/// U and V of 4:2:2 share one field, side by side.
void ArrangeChannels(Plan& plan, const CImageLayout2D& image, Mode mode) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const Arrangement arrangement = image.GetFormatInfo().arrangement;
    const bool subsampled = arrangement == Arrangement::Interleaved422 || arrangement == Arrangement::Planar422;
    const int fields = subsampled ? 2 : plan.count;
    const bool vertical = mode == Mode::Vertical;
    plan.outputSize = vertical ? prim::Size{width, height * fields} : prim::Size{width * fields, height};
    for (int i = 0; i < plan.count; ++i) {
        const int field = std::min(i, fields - 1);
        plan.storage[i].target = ptrdiff_t{field} * width * (vertical ? height : 1) + (i - field) * (width / 2);
    }
}

Plan PlanFor(const CImageLayout2D& image, Mode mode, int channelIndex) {
    Plan plan = ChannelsOf(image, mode);
    if (mode == Mode::ExtractSingle) {
        const Part part = plan.storage[std::clamp(channelIndex, 0, plan.count - 1)];
        return {part.size, {part}, 1};
    }
    (plan.storage[0].rowStep > 1 ? ArrangeMosaic : ArrangeChannels)(plan, image, mode);
    return plan;
}

/// Throws EImageProcessing, with the name that the copy of such a part has in the log.
void CheckCopy(prim::Status status, const Part& part, const CImageLayout2D& input, Mode mode) {
    if (status == prim::Status::Ok) {
        return;
    }
    const bool extracts = mode == Mode::ExtractSingle;
    if (input.GetChannelCountOfLayout() == 1 || part.sampleStep == 3) {
        const bool asPlanes = part.sampleStep == 3 && !extracts;
        PrimitiveCall{asPlanes ? "kq::CFltChannelSplit::Process_xu_C3_Data" : "kq::CFltChannelSplit::CopyChannel",
                      "pCopyFunc"}
            .Check(status);
    }
    const char* layout = part.sampleStep == 1                                  ? "C1R"
                         : part.sampleStep == 2                                ? "C2C1R"
                         : input.GetFormat() == ibpfRGBx888Packed && !extracts ? "C4P4R"
                                                                               : "C4C1R";
    const std::string name =
        (input.GetFormatInfo().bitDepth > 8 ? "ippiCopy_16u_" : "ippiCopy_8u_") + std::string(layout);
    PrimitiveCall{
        extracts ? "kq::CFltChannelSplit::DoExecuteExtractSingle" : "kq::CFltChannelSplit::DoExecuteChannelSplit",
        name.c_str()}
        .Check(status);
}

/// Calls copy(part, y) row by row, so that all channels of a row are taken while it is in the cache.
template <class Copy>
void ForEachRowOfEachPart(Plan& plan, const CImageLayout2D& output, const Copy& copy) {
    const auto copyBand = [&](prim::RowBand band) {
        for (int y = band.begin; y < band.end; ++y) {
            for (const Part& part : plan.Parts()) {
                copy(part, y);
            }
        }
    };
    const int rows = plan.storage[0].size.height;
    prim::ParallelRows(rows, 2 * output.GetDataSize() / std::max(rows, 1), std::cref(copyBand));
}

template <class T>
T* TargetRow(const CImageLayout2D& output, const Part& part, int y) {
    return reinterpret_cast<T*>(output.GetData()) + part.target + ptrdiff_t{y} * output.GetWidth();
}

template <class T>
void CopySamples(Plan& plan, const CImageLayout2D& input, const CImageLayout2D& output, Mode mode) {
    const auto planes = convert::Strip::Of(input).Channels<T>().planes;
    ForEachRowOfEachPart(plan, output, [&](const Part& part, int y) {
        const prim::Status status = prim::CopyEveryNth<T>(
            planes[part.plane].From(part.firstSample, part.firstRow + y * part.rowStep), part.sampleStep,
            {TargetRow<T>(output, part, y), output.GetLinePitch()}, {part.size.width, 1});
        CheckCopy(status, part, input, mode);
    });
}

void CopyTenBitFields(Plan& plan, const CImageLayout2D& input, const CImageLayout2D& output) {
    const prim::Plane<uint8_t> pixels{input.GetData(), input.GetLinePitch()};
    ForEachRowOfEachPart(plan, output, [&](const Part& part, int y) {
        prim::VectorLoop(part.size.width, [from = pixels.Row(y), to = TargetRow<uint16_t>(output, part, y),
                                           shift = kTenBits * part.firstSample](int x) {
            uint32_t pixel;
            std::memcpy(&pixel, from + sizeof pixel * x, sizeof pixel);
            to[x] = static_cast<uint16_t>(pixel >> shift & ((1 << kTenBits) - 1));
        });
    });
}

/// Two pixels lie in three bytes: the high bits of the first, the low bits of both, the high bits of the second.
void CopyPackedPixel(const uint8_t* input, size_t from, uint8_t* output, size_t to) {
    const uint8_t* source = input + from / 2 * 3;
    uint8_t* target = output + to / 2 * 3;
    const int lowBits = from % 2 == 0 ? source[1] >> 4 : source[1] & 0x0F;
    target[to % 2 * 2] = source[from % 2 * 2];
    target[1] = static_cast<uint8_t>(to % 2 == 0 ? (target[1] & 0x0F) | lowBits << 4 : (target[1] & 0xF0) | lowBits);
}

/// Threads take the output's rows in pairs, which start at a whole byte.
void CopyPackedMosaic(Plan& plan, const CImageLayout2D& input, const CImageLayout2D& output) {
    constexpr size_t kCostPerPixel = 32;
    const size_t width = output.GetWidth();
    const auto copyBand = [&, source = input.GetData(), target = output.GetData()](prim::RowBand band) {
        for (const Part& part : plan.Parts()) {
            const int top = static_cast<int>(part.target / width);
            for (int y = std::max(band.begin - top, 0); y < std::min(band.end - top, part.size.height); ++y) {
                const size_t from = size_t{1} * (2 * y + part.firstRow) * input.GetWidth() + part.firstSample;
                for (int x = 0; x < part.size.width; ++x) {
                    CopyPackedPixel(source, from + size_t{2} * x, target, part.target + y * width + x);
                }
            }
        }
    };
    prim::ParallelRows(width > 0 ? output.GetHeight() : 0, kCostPerPixel * width, std::cref(copyBand), 2);
}

void CopyParts(Plan& plan, const CImageLayout2D& input, const CImageLayout2D& output, Mode mode) {
    if (input.GetFormat() == ibpfBGR101010Packed_V2) {
        CopyTenBitFields(plan, input, output);
    } else if (input.GetFormat() != ibpfMono12Packed_V2) {
        (input.GetFormatInfo().bitDepth > 8 ? CopySamples<uint16_t> : CopySamples<uint8_t>)(plan, input, output, mode);
    } else if (input.HasAttribute(ilaBayerParity)) {
        CopyPackedMosaic(plan, input, output);
    } else {
        std::copy_n(input.GetData(), std::min(input.GetDataSize(), output.GetDataSize()), output.GetData());
    }
}

}  // namespace

CFltChannelSplit::CFltChannelSplit() : CFltBase("ChannelSplit", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16, ibpfBGR888Packed,
        ibpfBGR101010Packed_V2, ibpfRGBx888Packed, ibpfRGB888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed,
        ibpfRGB141414Packed, ibpfRGB161616Packed, ibpfRGBx888Planar, ibpfYUV422Packed, ibpfYUV422_10Packed,
        ibpfYUV422_UYVYPacked, ibpfYUV422_UYVY_10Packed, ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed,
        ibpfYUV444Packed, ibpfYUV444_10Packed, ibpfYUV422Planar});
    // clang-format on
}

void CFltChannelSplit::SetUp(ChannelSplitMode mode, int channelIndex) {
    m_mode = mode;
    m_channelIndex = channelIndex;
}

TBufferPixelFormat CFltChannelSplit::OutputFormatFor(TBufferPixelFormat input) {
    if (CImageLayout2D::GetChannelCount(input) == 1) {
        return input;
    }
    for (const TBufferPixelFormat mono : {ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16}) {
        if (CImageLayout2D::GetChannelBitDepth(mono) == CImageLayout2D::GetChannelBitDepth(input)) {
            return mono;
        }
    }
    return ibpfMono8;
}

CImageLayout2D* CFltChannelSplit::DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    Plan plan = PlanFor(input, m_mode, m_channelIndex);
    const auto [width, height] = plan.outputSize;
    if (input.GetFormat() == ibpfRGBx888Planar && m_mode == Mode::Vertical && input.GetLinePitch() == width) {
        input.Allocate(ibpfMono8, width, height);
        return &input;
    }
    // A channel without pixels is refused, except by the loop for packed pixels.
    if (input.GetFormat() != ibpfMono12Packed_V2) {
        for (const Part& part : plan.Parts()) {
            const bool empty = part.size.width == 0 || part.size.height == 0;
            CheckCopy(empty ? prim::Status::EmptyRegion : prim::Status::Ok, part, input, m_mode);
        }
    }
    CImageLayout2D& output =
        InstallOutputOrGiveUp(driver, request, {OutputFormatFor(input.GetFormat()), width, height});
    ScopeExit discard([&] { output.ReleaseBuffer(); });
    output.SetAttributes({});
    CopyParts(plan, input, output, m_mode);
    discard.Dismiss();
    input.ReleaseBuffer();
    return &output;
}

}  // namespace kq
