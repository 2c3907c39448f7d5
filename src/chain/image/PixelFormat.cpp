#include "chain/image/PixelFormat.h"

namespace kq {
namespace {

// format, name, bytes per pixel, bit depth, reserved bits per pixel, arrangement, channels
constexpr PixelFormatInfo kPixelFormats[] = {
    {ibpfMono8, "ibpfMono8", 1, 8, 8, Arrangement::Planar, ""},
    {ibpfMono16, "ibpfMono16", 2, 16, 16, Arrangement::Planar, ""},
    {ibpfRGBx888Packed, "ibpfRGBx888Packed", 4, 8, 32, Arrangement::Interleaved, "RGB"},
    {ibpfYUV422Packed, "ibpfYUV422Packed", 2, 8, 16, Arrangement::Interleaved422, "YUV"},
    {ibpfRGBx888Planar, "ibpfRGBx888Planar", 3, 8, 32, Arrangement::Planar, "RGB"},
    {ibpfMono10, "ibpfMono10", 2, 10, 16, Arrangement::Planar, ""},
    {ibpfMono12, "ibpfMono12", 2, 12, 16, Arrangement::Planar, ""},
    {ibpfMono14, "ibpfMono14", 2, 14, 16, Arrangement::Planar, ""},
    {ibpfRGB888Packed, "ibpfRGB888Packed", 3, 8, 24, Arrangement::Interleaved, "RGB"},
    {ibpfYUV444Planar, "ibpfYUV444Planar", 3, 8, 24, Arrangement::Planar, "YUV"},
    {ibpfMono32, "ibpfMono32", 4, 32, 32, Arrangement::Planar, ""},
    {ibpfYUV422Planar, "ibpfYUV422Planar", 2, 8, 16, Arrangement::Planar422, "YUV"},
    {ibpfRGB101010Packed, "ibpfRGB101010Packed", 6, 10, 48, Arrangement::Interleaved, "RGB"},
    {ibpfRGB121212Packed, "ibpfRGB121212Packed", 6, 12, 48, Arrangement::Interleaved, "RGB"},
    {ibpfRGB141414Packed, "ibpfRGB141414Packed", 6, 14, 48, Arrangement::Interleaved, "RGB"},
    {ibpfRGB161616Packed, "ibpfRGB161616Packed", 6, 16, 48, Arrangement::Interleaved, "RGB"},
    {ibpfYUV422_UYVYPacked, "ibpfYUV422_UYVYPacked", 2, 8, 16, Arrangement::Interleaved422, "UYV"},
    {ibpfMono12Packed_V2, "ibpfMono12Packed_V2", 2, 12, 12, Arrangement::BitPacked, ""},
    {ibpfYUV422_10Packed, "ibpfYUV422_10Packed", 4, 10, 32, Arrangement::Interleaved422, "YUV"},
    {ibpfYUV422_UYVY_10Packed, "ibpfYUV422_UYVY_10Packed", 4, 10, 32, Arrangement::Interleaved422, "UYV"},
    {ibpfBGR888Packed, "ibpfBGR888Packed", 3, 8, 24, Arrangement::Interleaved, "BGR"},
    {ibpfBGR101010Packed_V2, "ibpfBGR101010Packed_V2", 4, 10, 32, Arrangement::Interleaved, "BGR"},
    {ibpfYUV444_UYVPacked, "ibpfYUV444_UYVPacked", 3, 8, 24, Arrangement::Interleaved, "UYV"},
    {ibpfYUV444_UYV_10Packed, "ibpfYUV444_UYV_10Packed", 6, 10, 48, Arrangement::Interleaved, "UYV"},
    {ibpfYUV444Packed, "ibpfYUV444Packed", 3, 8, 24, Arrangement::Interleaved, "YUV"},
    {ibpfYUV444_10Packed, "ibpfYUV444_10Packed", 6, 10, 48, Arrangement::Interleaved, "YUV"},
    {ibpfNonStandardMono12Packed_V1, "ibpfNonStandardMono12Packed_V1", 2, 12, 12, Arrangement::BitPacked, ""},
};

}  // namespace

std::span<const PixelFormatInfo> AllPixelFormats() {
    return kPixelFormats;
}

const PixelFormatInfo* FindPixelFormat(TBufferPixelFormat format) {
    for (const PixelFormatInfo& info : kPixelFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

}  // namespace kq
