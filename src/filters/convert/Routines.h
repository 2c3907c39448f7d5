#pragma once

#include "filters/convert/Strip.h"

/// The routines from which conversion routes are made. Each converts one strip into another of the same size, on the
/// calling thread, and takes sample orders and depths from the two formats. T is the type of the samples.
///
/// An x byte or plane is left alone unless a routine says otherwise. Some routines also rewrite their source, which
/// the worker gives up anyway.
namespace kq::convert {

using prim::Status;

// Changes of depth. They treat all samples alike, so they also serve packed colour. A shift out of range throws
// EImageProcessing.

/// Shifts the source right by 0 to 8 bits, in place, and then saturates it to bytes.
Status Mono16ToMono8(const Strip& source, const Strip& destination, unsigned shift);

/// Widens, and shifts left by 0 to 8 bits.
Status Mono8ToMono16(const Strip& source, const Strip& destination, unsigned shift);

/// Shifts left by up to 8 bits, in place, or right for a negative count.
Status Mono16ToMono16(const Strip& image, int shift);

/// The one of the three that leads from the source's depth to the destination's.
Status ChangeDepth(const Strip& source, const Strip& destination);

// Mono and RGB.

/// Moves the destination's channels without arithmetic: between orders, between packed and planar, from YUV to grey.
template <class T>
Status CopyChannels(const Strip& source, const Strip& destination);
Status CopyChannelsWithX(const Strip& source, const Strip& destination);

/// Grey into red, green and blue, and into the x byte of a packed pixel.
template <class T>
Status SpreadGrey(const Strip& source, const Strip& destination);

/// Both leave an 8-bit source with red first.
template <class T>
Status RGBToGrey(const Strip& source, const Strip& destination);
Status RGBx888PackedToMono8(const Strip& source, const Strip& destination);

/// Reorders a packed 8-bit image in place so that red comes first, and gives its channels as they then lie.
Status PutRedFirst(const Strip& image, prim::Channels<std::uint8_t>& channels);

// YUV. At an odd width the last pixel of a packed 4:2:2 row has a U but no V: it is read with the V before it.

template <class T>
Status GreyToYUV(const Strip& source, const Strip& destination);

/// Exchanges the two orders of 8-bit 4:2:2 in place, but leaves an odd last pixel as it is.
Status FlipYUV422Pairs(const Strip& source, const Strip& destination);

template <class T>
Status YUV422ToYUV444(const Strip& source, const Strip& destination);

/// A pair takes its mean chroma, rounded down.
template <class T>
Status YUV444ToYUV422(const Strip& source, const Strip& destination);

// 8 bits, rounded to nearest. A packed source is left with red first.
Status RGBToYUV444(const Strip& source, const Strip& destination);
Status RGBToYUV422(const Strip& source, const Strip& destination);
Status YUV422ToRGB(const Strip& source, const Strip& destination);

// In double precision and truncated, so that 10-bit white has the luma 1022.
Status RGB16ToYUV444(const Strip& source, const Strip& destination);
template <class T>
Status YUV444ToRGB(const Strip& source, const Strip& destination);
Status YUV422_10PackedToRGB16Packed(const Strip& source, const Strip& destination);

// The packed layouts.

Status UnpackMono12Packed_V2(const Strip& source, const Strip& destination);

/// At an odd width a strip that starts in an odd row shares a byte with the one before it: one thread must write both.
Status PackMono12Packed_V2(const Strip& source, const Strip& destination);

/// From grey or RGB of 8 or 10 bits. Red is written to bits 20 to 29, yet read from bits 0 to 9: clients rely on both.
template <class T>
Status PackBGR101010(const Strip& source, const Strip& destination);
template <class T>
Status UnpackBGR101010(const Strip& source, const Strip& destination);

}  // namespace kq::convert
