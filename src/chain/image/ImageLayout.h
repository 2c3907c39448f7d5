#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "chain/image/Buffer.h"
#include "chain/image/PixelFormat.h"

namespace kq {

enum TImageLayoutAttribute {
    ilaBayerParity,  ///< a TBayerParity; absent when the image is no mosaic
    ilaOffsetX,      ///< of the area of interest on the sensor
    ilaOffsetY,
    ilaWidthTotal,  ///< of the larger image that this one is a piece of
    ilaHeightTotal,
    ilaCorrectionFlag,
};

/// The colours of the first two pixels of a mosaic's first row.
enum TBayerParity : int32_t { bmpUndefined = -1, bmpGR = 0, bmpRG = 1, bmpBG = 2, bmpGB = 3 };

using ImageAttributes = std::array<std::optional<int32_t>, ilaCorrectionFlag + 1>;

/// A number of bytes and the buffer that holds them. A layout has no lock: it belongs to one request or worker, and is
/// used by the one thread that is processing that request.
///
/// The buffer only grows, and growing loses its content. Whatever grows it throws an EBuffer when there is no memory,
/// or the client's block is too small; the buffer is empty then.
class CImageLayout {
public:
    /// Null without memory.
    uint8_t* GetData() const { return m_pBuffer ? m_pBuffer->GetAlignedData() : nullptr; }
    size_t GetDataSize() const { return m_dataSize; }
    /// Bytes that follow the image data in the same buffer. They count from the next SetSize() or Allocate().
    size_t GetFooterSize() const { return m_footerSize; }
    void SetFooterSize(size_t size) { m_footerSize = size; }
    /// True when the buffer had to grow.
    bool SetSize(size_t dataSize);

    CBuffer* GetBuffer() const { return m_pBuffer.get(); }
    /// Deletes the buffer that was attached before; null just does that. True when the new one had to grow.
    bool AttachBuffer(std::unique_ptr<CBuffer> buffer);
    /// Drops one reference. With the last one goes a buffer that is to be deleted when unreferenced.
    void ReleaseBuffer();

private:
    bool EnsureCapacity();

    std::unique_ptr<CBuffer> m_pBuffer;
    size_t m_dataSize = 0;
    size_t m_footerSize = 0;
};

/// How an image lies in its buffer. Every query throws EImageLayout for a format that no image can have.
class CImageLayout2D : public CImageLayout {
public:
    /// Clients read sizes, pitches and offsets as signed 32-bit values.
    static constexpr size_t kMaxDataSize = INT32_MAX;

    explicit CImageLayout2D(TBufferPixelFormat format = ibpfMono8);

    /// Describes an unpadded image and sizes the buffer for it; true when that had to grow.
    /// Throws EImageLayout, and changes nothing, unless CanDescribe().
    bool Allocate(TBufferPixelFormat format, int width, int height);
    /// Gives the pixels that are there another format's name. Size, pitches and memory stay as they are.
    void Relabel(TBufferPixelFormat format);
    void ResetLinePitches();

    TBufferPixelFormat GetFormat() const { return m_pInfo->format; }
    const PixelFormatInfo& GetFormatInfo() const { return *m_pInfo; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetChannelCountOfLayout() const { return m_pInfo->ChannelCount(); }
    std::string GetChannelDesc(int channel) const;
    /// Of the channel's plane from the first data byte, for unpadded planes; -1 beyond the planes.
    int GetChannelOffset(int channel) const;
    int GetPixelPitch(int channel) const;
    int GetDefaultLinePitch(int channel) const;
    /// -1 for a channel that the format lacks.
    int GetLinePitch(int channel = 0) const { return HasChannel(channel) ? m_linePitches[channel] : -1; }
    /// For padded lines; follow it with SetSize().
    void SetLinePitch(int pitch, int channel);

    std::optional<int32_t> GetAttribute(TImageLayoutAttribute key) const { return m_attributes[key]; }
    bool HasAttribute(TImageLayoutAttribute key) const { return m_attributes[key].has_value(); }
    void SetAttribute(TImageLayoutAttribute key, int32_t value) { m_attributes[key] = value; }
    /// True when it was there.
    bool RemoveAttribute(TImageLayoutAttribute key);
    const ImageAttributes& GetAttributes() const { return m_attributes; }
    void SetAttributes(const ImageAttributes& attributes) { m_attributes = attributes; }

    /// False for an unknown format, a negative extent and an image above kMaxDataSize.
    static bool CanDescribe(TBufferPixelFormat format, int64_t width, int64_t height);
    /// What Allocate() reserves.
    static size_t GetReservedSize(TBufferPixelFormat format, int width, int height);
    static int GetBytesPerPixel(TBufferPixelFormat format);
    static int GetChannelCount(TBufferPixelFormat format);
    static int GetChannelBitDepth(TBufferPixelFormat format);
    static bool IsPlanarFormat(TBufferPixelFormat format);
    static bool IsRGBFormat(TBufferPixelFormat format);
    static bool IsYUVFormat(TBufferPixelFormat format);
    static bool IsRGB10To16Format(TBufferPixelFormat format);
    /// "ibpfMono8"; the two name queries also know Raw, Auto and LAST.
    static const char* GetPixelFormatAsString(TBufferPixelFormat format);
    /// "Mono8".
    static const char* GetPixelFormatAsString_Stripped(TBufferPixelFormat format);

private:
    bool HasChannel(int channel) const { return channel >= 0 && channel < GetChannelCountOfLayout(); }

    const PixelFormatInfo* m_pInfo;
    int m_width = 0;
    int m_height = 0;
    ImageAttributes m_attributes;
    std::array<int, 3> m_linePitches{};
};

/// Copies the pixels, line by line where the pitches differ, and the attributes. `target` has been allocated for the
/// source's format and size.
void CopyImage(const CImageLayout2D& source, CImageLayout2D& target);

}  // namespace kq
