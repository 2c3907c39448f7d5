#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kq {

/// The values are those that clients see. In memory the "RGB" formats lie as blue, green, red, and BGR888Packed as red,
/// green, blue; RGBx888Planar has the red plane first.
enum TBufferPixelFormat : int32_t {
    ibpfMono8 = 1,
    ibpfMono16 = 2,
    ibpfRGBx888Packed = 3,
    ibpfYUV422Packed = 4,
    ibpfRGBx888Planar = 5,
    ibpfMono10 = 6,
    ibpfMono12 = 7,
    ibpfMono14 = 8,
    ibpfRGB888Packed = 9,
    ibpfYUV444Planar = 10,
    ibpfMono32 = 11,
    ibpfYUV422Planar = 12,
    ibpfRGB101010Packed = 13,
    ibpfRGB121212Packed = 14,
    ibpfRGB141414Packed = 15,
    ibpfRGB161616Packed = 16,
    ibpfYUV422_UYVYPacked = 17,
    ibpfMono12Packed_V2 = 18,
    ibpfYUV422_10Packed = 20,
    ibpfYUV422_UYVY_10Packed = 21,
    ibpfBGR888Packed = 22,
    ibpfBGR101010Packed_V2 = 23,
    ibpfYUV444_UYVPacked = 24,
    ibpfYUV444_UYV_10Packed = 25,
    ibpfYUV444Packed = 26,
    ibpfYUV444_10Packed = 27,
    ibpfNonStandardMono12Packed_V1 = INT32_MIN,

    // Names only: no image has these formats.
    ibpfAuto = -1,
    ibpfRaw = 0,
    ibpfLAST = 28,
};

enum class Arrangement {
    Planar,          ///< a full plane for each channel; the unpacked mono formats too
    Planar422,       ///< a full luma plane and two chroma planes of half the width
    Interleaved,     ///< all channels of a pixel side by side
    Interleaved422,  ///< two pixels share their chroma samples
    BitPacked,       ///< two 12-bit samples in three bytes
};

struct PixelFormatInfo {
    TBufferPixelFormat format;
    const char* name;
    int bytesPerPixel;  ///< as clients are told
    int bitDepth;
    int reservedBitsPerPixel;
    Arrangement arrangement;
    std::string_view channelLetters;  ///< as clients are told; empty for mono

    constexpr int ChannelCount() const { return channelLetters.empty() ? 1 : 3; }
    constexpr bool IsPlanar() const {
        return arrangement == Arrangement::Planar || arrangement == Arrangement::Planar422;
    }
    constexpr bool IsRGB() const { return channelLetters.find('R') != std::string_view::npos; }
    constexpr bool IsYUV() const { return channelLetters.find('Y') != std::string_view::npos; }
};

/// Every format that an image can have.
std::span<const PixelFormatInfo> AllPixelFormats();
/// Null for a value that no image can have.
const PixelFormatInfo* FindPixelFormat(TBufferPixelFormat format);

}  // namespace kq
