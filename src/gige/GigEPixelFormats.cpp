#include "gige/GigEPixelFormats.h"

#include <algorithm>

namespace kq {
namespace {

constexpr uint32_t kMono8 = 0x01080001;

/// The mosaics of one depth have consecutive codes, in this order.
constexpr TBayerParity kParities[] = {bmpGR, bmpRG, bmpGB, bmpBG};

struct MosaicRow {
    uint32_t firstCode;
    TBufferPixelFormat format;
    bool supported = true;
};

constexpr MosaicRow kMosaics[] = {
    {0x01080008, ibpfMono8},  {0x0110000C, ibpfMono10},          {0x01100010, ibpfMono12},
    {0x0110002E, ibpfMono16}, {0x010C002A, ibpfMono12Packed_V2}, {0x010C0026, ibpfMono12, false},  // 10 bits, packed
};

struct FormatRow {
    uint32_t code;
    TBufferPixelFormat format;
    bool supported = true;
};

/// The standard names channels in memory order and the driver backwards. A format's first row gives its code.
constexpr FormatRow kFormats[] = {
    {kMono8, ibpfMono8},
    {0x01080002, ibpfMono8},  // Mono8Signed
    {0x01100003, ibpfMono10},
    {0x01100005, ibpfMono12},
    {0x010C0006, ibpfMono12Packed_V2},
    {0x01100025, ibpfMono14},
    {0x01100007, ibpfMono16},
    {0x02180014, ibpfBGR888Packed},               // RGB8Packed
    {0x02180015, ibpfRGB888Packed},               // BGR8Packed
    {0x02200017, ibpfRGBx888Packed},              // BGRA8Packed
    {0x0220001D, ibpfBGR101010Packed_V2, false},  // RGB10V2Packed
    {0x02300019, ibpfRGB101010Packed},            // BGR10Packed
    {0x0230001B, ibpfRGB121212Packed},            // BGR12Packed
    {0x0210001F, ibpfYUV422_UYVYPacked},          // YUV422Packed
    {0x02100032, ibpfYUV422Packed},               // YUV422_YUYV_Packed
    {0x02180020, ibpfYUV444_UYVPacked, false},    // YUV444Packed
    {0x02180021, ibpfRGBx888Planar},              // RGB8Planar
};

constexpr uint32_t kYUVCodes[] = {0x020C001E, 0x0210001F, 0x02100032, 0x02180020, 0x020C003C, 0x020C003F,
                                  0x020C0042, 0x0210003B, 0x0210003E, 0x02100041, 0x02100043, 0x02100044,
                                  0x02100045, 0x0218003A, 0x0218003D, 0x02180040};
constexpr uint32_t kPlanarRGBCodes[] = {0x02180021, 0x02300022, 0x02300023, 0x02300024};

constexpr std::pair<int, TBufferPixelFormat> kMonoByBits[] = {
    {10, ibpfMono10}, {12, ibpfMono12}, {14, ibpfMono14}, {16, ibpfMono16}, {32, ibpfMono32}};

template <typename Row, size_t kCount, typename Predicate>
const Row* FindRow(const Row (&table)[kCount], Predicate matches) {
    const Row* found = std::ranges::find_if(table, matches);
    return found != std::end(table) ? found : nullptr;
}

const MosaicRow* FindMosaic(uint32_t code) {
    return FindRow(kMosaics, [code](const MosaicRow& row) { return code - row.firstCode < std::size(kParities); });
}

const FormatRow* FindFormat(uint32_t code) {
    return FindRow(kFormats, [code](const FormatRow& row) { return row.code == code; });
}

}  // namespace

TBufferPixelFormat GigEPixelFormatToImageBufferPixelFormat(uint32_t code) {
    if (const MosaicRow* mosaic = FindMosaic(code)) {
        return mosaic->format;
    }
    if (const FormatRow* row = FindFormat(code)) {
        return row->format;
    }
    if (GigEVision::IsPlanarRGBPixelFormat(code)) {  // those without a row all have 48 bits
        return ibpfRGB161616Packed;
    }
    const auto* mono = FindRow(kMonoByBits, [&](auto& row) { return row.first == GigEVision::GetBitsPerPixel(code); });
    return mono != nullptr ? mono->second : ibpfMono8;
}

TBayerParity GetBayerParityFromGigEPixelFormat(uint32_t code) {
    const MosaicRow* mosaic = FindMosaic(code);
    return mosaic != nullptr ? kParities[code - mosaic->firstCode] : bmpUndefined;
}

bool IsGigEPixelFormatSupported(uint32_t code) {
    const MosaicRow* mosaic = FindMosaic(code);
    const FormatRow* row = FindFormat(code);
    return (mosaic != nullptr && mosaic->supported) || (row != nullptr && row->supported);
}

uint32_t ImageBufferPixelFormatToGigEPixelFormat(TBufferPixelFormat format, int32_t parity) {
    if (format == ibpfAuto) {
        format = ibpfMono8;
    } else if (format == ibpfNonStandardMono12Packed_V1) {
        format = ibpfMono12Packed_V2;
    }
    const auto hasFormat = [format](const auto& row) { return row.format == format; };
    const MosaicRow* mosaic = FindRow(kMosaics, hasFormat);
    const TBayerParity* position = FindRow(kParities, [parity](TBayerParity entry) { return entry == parity; });
    if (mosaic != nullptr && position != nullptr) {
        return mosaic->firstCode + static_cast<uint32_t>(position - kParities);
    }
    const FormatRow* row = FindRow(kFormats, hasFormat);
    return row != nullptr ? row->code : kMono8;
}

bool GigEVision::IsBayerPixelFormat(uint32_t code) {
    return FindMosaic(code) != nullptr;
}

bool GigEVision::IsYUVPixelFormat(uint32_t code) {
    return std::ranges::count(kYUVCodes, code) != 0;
}

bool GigEVision::IsPlanarRGBPixelFormat(uint32_t code) {
    return std::ranges::count(kPlanarRGBCodes, code) != 0;
}

}  // namespace kq
