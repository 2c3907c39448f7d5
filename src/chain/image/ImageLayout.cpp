#include "chain/image/ImageLayout.h"

#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Strings.h"

namespace kq {
namespace {

const PixelFormatInfo& InfoFor(TBufferPixelFormat format, const char* operation) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    if (info == nullptr) {
        throw EImageLayout(
            FormatString("An unhandled format was encounter in 'kq::CImageLayout2D::%s': %d", operation, format));
    }
    return *info;
}

const char* NameOf(TBufferPixelFormat format, const char* operation) {
    switch (format) {
    case ibpfRaw:
        return "ibpfRaw";
    case ibpfAuto:
        return "ibpfAuto";
    case ibpfLAST:
        return "ibpfLAST";
    default:
        return InfoFor(format, operation).name;
    }
}

}  // namespace

bool CImageLayout::SetSize(size_t dataSize) {
    m_dataSize = dataSize;
    return EnsureCapacity();
}

bool CImageLayout::AttachBuffer(std::unique_ptr<CBuffer> buffer) {
    m_pBuffer = std::move(buffer);
    return EnsureCapacity();
}

void CImageLayout::ReleaseBuffer() {
    if (m_pBuffer && m_pBuffer->DropReference()) {
        m_pBuffer.reset();
    }
}

bool CImageLayout::EnsureCapacity() {
    return m_pBuffer && m_pBuffer->Grow(m_dataSize + m_footerSize);
}

CImageLayout2D::CImageLayout2D(TBufferPixelFormat format) : m_pInfo(&InfoFor(format, "GetChannelCount")) {}

bool CImageLayout2D::Allocate(TBufferPixelFormat format, int width, int height) {
    const PixelFormatInfo& info = InfoFor(format, "GetChannelCount");
    if (!CanDescribe(format, width, height)) {
        throw EImageLayout(FormatString("An image of %dx%d pixels in format '%s' cannot be handled by '%s'", width,
                                        height, info.name, "kq::CImageLayout2D::Allocate"));
    }
    m_pInfo = &info;
    m_width = width;
    m_height = height;
    ResetLinePitches();
    return SetSize(GetReservedSize(format, width, height));
}

void CImageLayout2D::Relabel(TBufferPixelFormat format) {
    const int channelsBefore = GetChannelCountOfLayout();
    m_pInfo = &InfoFor(format, "GetChannelCount");
    std::fill(m_linePitches.begin() + channelsBefore, m_linePitches.end(), m_linePitches[0]);
}

void CImageLayout2D::ResetLinePitches() {
    for (int channel = 0; HasChannel(channel); ++channel) {
        m_linePitches[channel] = GetDefaultLinePitch(channel);
    }
}

std::string CImageLayout2D::GetChannelDesc(int channel) const {
    if (GetChannelCountOfLayout() == 1) {
        return GetPixelFormatAsString_Stripped(GetFormat());
    }
    if (!HasChannel(channel)) {
        throw EImageLayout(FormatString("Invalid channel(%d) encountered in '%s' for format '%s'", channel,
                                        "kq::CImageLayout2D::GetChannelDesc", m_pInfo->name));
    }
    return {m_pInfo->channelLetters[channel]};
}

int CImageLayout2D::GetChannelOffset(int channel) const {
    if (GetChannelCountOfLayout() == 1 || !m_pInfo->IsPlanar()) {
        return 0;
    }
    const int planeSize = m_width * m_height;
    const bool halfChroma = m_pInfo->arrangement == Arrangement::Planar422;
    const int planeCount = halfChroma ? 3 : m_pInfo->reservedBitsPerPixel / 8;
    if (channel < 0 || channel >= planeCount) {
        return -1;
    }
    return halfChroma && channel == 2 ? planeSize + planeSize / 2 : channel * planeSize;
}

int CImageLayout2D::GetPixelPitch(int channel) const {
    if (m_pInfo->IsPlanar() && GetChannelCountOfLayout() > 1) {
        return 1;
    }
    if (m_pInfo->arrangement == Arrangement::Interleaved422) {
        const bool isLuma = HasChannel(channel) && m_pInfo->channelLetters[channel] == 'Y';
        return isLuma ? m_pInfo->bytesPerPixel : 2 * m_pInfo->bytesPerPixel;
    }
    return m_pInfo->bytesPerPixel;
}

int CImageLayout2D::GetDefaultLinePitch(int channel) const {
    switch (m_pInfo->arrangement) {
    case Arrangement::Planar:
        return m_width * GetPixelPitch(channel);
    case Arrangement::Planar422:
        return !HasChannel(channel) ? -1 : m_width / (channel == 0 ? 1 : 2);
    case Arrangement::BitPacked:
        return m_width + m_width / 2;
    default:
        return m_width * m_pInfo->bytesPerPixel;
    }
}

void CImageLayout2D::SetLinePitch(int pitch, int channel) {
    if (HasChannel(channel)) {
        m_linePitches[channel] = pitch;
    }
}

bool CImageLayout2D::RemoveAttribute(TImageLayoutAttribute key) {
    return std::exchange(m_attributes[key], std::nullopt).has_value();
}

bool CImageLayout2D::CanDescribe(TBufferPixelFormat format, int64_t width, int64_t height) {
    const PixelFormatInfo* info = FindPixelFormat(format);
    if (info == nullptr || width < 0 || height < 0) {
        return false;
    }
    const int64_t mostPixels = int64_t{kMaxDataSize} * 8 / info->reservedBitsPerPixel;
    return width <= mostPixels && height <= mostPixels && width * height <= mostPixels;
}

size_t CImageLayout2D::GetReservedSize(TBufferPixelFormat format, int width, int height) {
    return (size_t{1} * width * height * InfoFor(format, "Allocate").reservedBitsPerPixel + 7) / 8;
}

int CImageLayout2D::GetBytesPerPixel(TBufferPixelFormat format) {
    return InfoFor(format, __func__).bytesPerPixel;
}

int CImageLayout2D::GetChannelCount(TBufferPixelFormat format) {
    return InfoFor(format, __func__).ChannelCount();
}

int CImageLayout2D::GetChannelBitDepth(TBufferPixelFormat format) {
    return InfoFor(format, __func__).bitDepth;
}

bool CImageLayout2D::IsPlanarFormat(TBufferPixelFormat format) {
    return InfoFor(format, __func__).IsPlanar();
}

bool CImageLayout2D::IsRGBFormat(TBufferPixelFormat format) {
    return InfoFor(format, __func__).IsRGB();
}

bool CImageLayout2D::IsYUVFormat(TBufferPixelFormat format) {
    return InfoFor(format, __func__).IsYUV();
}

bool CImageLayout2D::IsRGB10To16Format(TBufferPixelFormat format) {
    return IsRGBFormat(format) && GetChannelBitDepth(format) > 8;
}

const char* CImageLayout2D::GetPixelFormatAsString(TBufferPixelFormat format) {
    return NameOf(format, __func__);
}

const char* CImageLayout2D::GetPixelFormatAsString_Stripped(TBufferPixelFormat format) {
    const std::string_view prefix = format == ibpfNonStandardMono12Packed_V1 ? "ibpfNonStandard" : "ibpf";
    return NameOf(format, __func__) + prefix.size();
}

void CopyImage(const CImageLayout2D& source, CImageLayout2D& target) {
    target.SetAttributes(source.GetAttributes());
    if (source.GetLinePitch() == target.GetLinePitch()) {
        std::copy_n(source.GetData(), std::min(source.GetDataSize(), target.GetDataSize()), target.GetData());
        return;
    }
    const int planeCount = source.GetFormatInfo().IsPlanar() ? source.GetChannelCountOfLayout() : 1;
    for (int plane = 0; plane < planeCount; ++plane) {
        const uint8_t* from = source.GetData() + source.GetChannelOffset(plane);
        uint8_t* to = target.GetData() + target.GetChannelOffset(plane);
        for (ptrdiff_t y = 0; y < source.GetHeight(); ++y) {
            std::copy_n(from + y * source.GetLinePitch(plane), source.GetDefaultLinePitch(plane),
                        to + y * target.GetLinePitch(plane));
        }
    }
}

}  // namespace kq
