#include "chain/ImageBuffer.h"

#include <utility>

#include "foundation/Bits.h"
#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/PropertyBuilder.h"

namespace kq {
namespace {

using Entry = ImageEntry;

struct EntrySpec {
    const char* name;
    ValueType type;
    std::optional<Visibility> visibility;
    const char* doc;
};

/// In the order of ImageEntry.
constexpr EntrySpec kEntries[] = {
    {"MemoryMode", ValueType::Int, Visibility::Guru, "The memory mode this request is configured for"},
    {"Data", ValueType::Pointer, Visibility::Expert, "The address of the first byte of captured data in memory"},
    {"Size", ValueType::Int, Visibility::Expert, "The size of the captured image(in bytes)"},
    {"Footer", ValueType::Pointer, Visibility::Guru, "The base address of the image footer(0 if there is no footer)"},
    {"FooterSize", ValueType::Int, Visibility::Guru, "The size of the image footer(in bytes)(0 if there is no footer)"},
    {"WidthTotal", ValueType::Int, Visibility::Expert,
     "If this buffer is part of a larger image, this property will contain the full image width"},
    {"HeightTotal", ValueType::Int, Visibility::Expert,
     "If this buffer is part of a larger image, this property will contain the full image height"},
    {"Width", ValueType::Int, {}, "The width of the image(in pixel)"},
    {"Height", ValueType::Int, {}, "The height of the image(in pixel)"},
    {"OffsetX", ValueType::Int, {}, "The horizontal offset from the origin to the AOI(in pixel)"},
    {"OffsetY", ValueType::Int, {}, "The vertical offset from the origin to the AOI(in pixel)"},
    {"PixelFormat", ValueType::Int, {}, "The pixel format of this request"},
    {"BytesPerPixel", ValueType::Int, Visibility::Expert, "The size of a single pixel(in bytes)"},
    {"BayerMosaicParity", ValueType::Int, Visibility::Expert, "The type of color filter that is applied to the image"},
    {"ChannelCount", ValueType::Int, {}, "The number of channels of the image"},
    {"ChannelDesc", ValueType::String, {}, "A string describing each channel of the image"},
    {"PixelPitch", ValueType::Int, Visibility::Expert,
     "The distance between two consecutive pixels of the image(in bytes)"},
    {"LinePitch", ValueType::Int, Visibility::Expert,
     "The distance between two consecutive lines of the image(in bytes)"},
    {"ChannelBitDepth", ValueType::Int, Visibility::Expert,
     "The amount of bits occupied by each pixel in a channel(in bit)"},
    {"ChannelOffset", ValueType::Int, Visibility::Expert,
     "The offset of a channel relative to the frst byte of the first channel of the image(in bytes)"},
};

constexpr Choice kMemoryModes[] = {{"Auto", MemoryMode::Auto}, {"User", MemoryMode::User}};

constexpr Choice kParities[] = {{"Undefined", bmpUndefined},
                                {"Green-red", bmpGR},
                                {"Red-green", bmpRG},
                                {"Blue-green", bmpBG},
                                {"Green-blue", bmpGB}};

constexpr TBufferPixelFormat kDeliveredFormats[] = {
    ibpfRaw,
    ibpfMono8,
    ibpfMono10,
    ibpfMono12,
    ibpfNonStandardMono12Packed_V1,
    ibpfMono12Packed_V2,
    ibpfMono14,
    ibpfMono16,
    ibpfBGR888Packed,
    ibpfBGR101010Packed_V2,
    ibpfRGB888Packed,
    ibpfRGB101010Packed,
    ibpfRGB121212Packed,
    ibpfRGB141414Packed,
    ibpfRGB161616Packed,
    ibpfRGBx888Packed,
    ibpfRGBx888Planar,
    ibpfYUV422Packed,
    ibpfYUV422_UYVYPacked,
    ibpfYUV422_10Packed,
    ibpfYUV422_UYVY_10Packed,
    ibpfYUV444_UYVPacked,
    ibpfYUV444_UYV_10Packed,
    ibpfYUV444Packed,
    ibpfYUV444_10Packed,
    ibpfYUV422Planar,
};

constexpr size_t IndexOf(Entry entry) {
    return static_cast<size_t>(entry);
}

constexpr bool IsPerChannel(Entry entry) {
    return entry > Entry::ChannelCount;
}

int64_t AddressOf(const uint8_t* byte) {
    return reinterpret_cast<intptr_t>(byte);
}

}  // namespace

ComponentRef CImageBuffer::CreateTemplate(ComponentRef parent) {
    const ComponentRef list = AddList(
        parent, {.name = "ImageBuffer", .doc = "The list contains features describing the captured image data"});
    for (const EntrySpec& spec : kEntries) {
        const auto entry = static_cast<Entry>(&spec - kEntries);
        const uint32_t flags = IsPerChannel(entry) ? ComponentFlag::Readable : ComponentFlag::ReadOnlyFixed;
        Describe(list.CreateProperty(spec.name, spec.type, flags), spec.visibility, spec.doc);
    }
    AddChoices(list.ChildAt(Entry::MemoryMode), kMemoryModes);
    AddChoices(list.ChildAt(Entry::BayerMosaicParity), kParities);
    for (const TBufferPixelFormat format : kDeliveredFormats) {
        list.ChildAt(Entry::PixelFormat).AddDictEntry(CImageLayout2D::GetPixelFormatAsString_Stripped(format), format);
    }
    list.ChildAt(Entry::ChannelCount).WriteInt(1);
    return list;
}

CImageBuffer::CImageBuffer(ComponentRef templateList, ComponentRef parent, const char* name, const LogMsgWriter& logger,
                           IntOrEnum position)
    : m_logger(logger),
      m_list(parent.CreateFromTemplate(templateList, name, position)),
      m_firstEntry(m_list.FirstChild()) {
    m_values[IndexOf(Entry::BayerMosaicParity)][0] = bmpUndefined;
}

void CImageBuffer::Note(Entry entry, int64_t value, int channel) {
    if (std::exchange(m_values[IndexOf(entry)][channel], value) != value) {
        m_dirty |= BitMask(IndexOf(entry));
    }
}

void CImageBuffer::NoteChannelCount(int count) {
    if (std::exchange(m_values[IndexOf(Entry::ChannelCount)][0], count) != count) {
        m_dirty |= BitMask(kEntryCount) - BitMask(IndexOf(Entry::ChannelCount));  // and all entries behind it
    }
}

void CImageBuffer::SetChannelDesc(const std::string& text, int channel) {
    if (m_channelDescs[channel] != text) {
        m_channelDescs[channel] = text;
        m_dirty |= BitMask(IndexOf(Entry::ChannelDesc));
    }
}

void CImageBuffer::AttachLayout(CImageLayout2D* layout) {
    m_pLayout = layout;
    if (layout == nullptr) {
        return;
    }
    const uint8_t* data = layout->GetData();
    const PixelFormatInfo& format = layout->GetFormatInfo();
    Note(Entry::Data, AddressOf(data));
    Note(Entry::Size, static_cast<int64_t>(layout->GetDataSize()));
    Note(Entry::Footer, data != nullptr ? AddressOf(data + layout->GetDataSize()) : 0);
    Note(Entry::FooterSize, static_cast<int64_t>(layout->GetFooterSize()));
    Note(Entry::WidthTotal, layout->GetAttribute(ilaWidthTotal).value_or(layout->GetWidth()));
    Note(Entry::HeightTotal, layout->GetAttribute(ilaHeightTotal).value_or(layout->GetHeight()));
    Note(Entry::Width, layout->GetWidth());
    Note(Entry::Height, layout->GetHeight());
    Note(Entry::OffsetX, layout->GetAttribute(ilaOffsetX).value_or(0));
    Note(Entry::OffsetY, layout->GetAttribute(ilaOffsetY).value_or(0));
    Note(Entry::PixelFormat, format.format);
    Note(Entry::BytesPerPixel, format.bytesPerPixel);
    Note(Entry::BayerMosaicParity, layout->GetAttribute(ilaBayerParity).value_or(bmpUndefined));
    NoteChannelCount(format.ChannelCount());
    for (int channel = 0; channel < format.ChannelCount(); ++channel) {
        SetChannelDesc(layout->GetChannelDesc(channel), channel);
        Note(Entry::PixelPitch, layout->GetPixelPitch(channel), channel);
        Note(Entry::LinePitch, layout->GetLinePitch(channel), channel);
        Note(Entry::ChannelBitDepth, format.bitDepth, channel);
        Note(Entry::ChannelOffset, layout->GetChannelOffset(channel), channel);
    }
}

void CImageBuffer::ReleaseLayout() {
    if (CImageLayout2D* layout = std::exchange(m_pLayout, nullptr)) {
        layout->ReleaseBuffer();
    }
}

/// A request with client memory keeps showing that memory.
void CImageBuffer::NoteNoImage() {
    const Entry first = ReadClientMemory() ? Entry::Footer : Entry::Data;
    for (size_t index = IndexOf(first); index < kEntryCount; ++index) {
        const auto entry = static_cast<Entry>(index);
        if (entry == Entry::ChannelCount) {
            NoteChannelCount(1);
        } else {
            Note(entry, entry == Entry::BayerMosaicParity ? bmpUndefined : 0);
        }
    }
    SetChannelDesc({}, 0);
}

void CImageBuffer::UpdateProps() try {
    if (m_pLayout == nullptr) {
        NoteNoImage();
    }
    for (uint32_t index = 0; index < kEntryCount; ++index) {
        if ((m_dirty & BitMask(index)) != 0) {
            Write(static_cast<Entry>(index));
        }
    }
    m_dirty = 0;
} catch (const Ekq& exception) {
    m_logger.logError("%s: ERROR!!! Writing image buffer properties failed(%s/%d)\n", "kq::CImageBuffer::UpdateProps",
                      exception.what(), exception.Code());
}

void CImageBuffer::Write(Entry entry) const {
    const ComponentRef property = m_firstEntry.EntryAt(entry);
    const int count = IsPerChannel(entry) ? static_cast<int>(m_values[IndexOf(Entry::ChannelCount)][0]) : 1;
    if (IsPerChannel(entry)) {
        property.SetValueCount(count);
    }
    for (int channel = 0; channel < count; ++channel) {
        const int64_t value = m_values[IndexOf(entry)][channel];
        switch (kEntries[IndexOf(entry)].type) {
        case ValueType::Pointer:
            property.WritePointer(reinterpret_cast<void*>(value));
            break;
        case ValueType::String:
            property.WriteString(m_channelDescs[channel], channel);
            break;
        default:
            property.WriteInt(std::min<int64_t>(value, INT32_MAX), channel);
        }
    }
}

void CImageBuffer::SetEntriesFlag(bool writable) {
    for (const Entry entry : {Entry::MemoryMode, Entry::Data, Entry::Size}) {
        m_firstEntry.EntryAt(entry).SetWritable(writable);
    }
    if (!writable) {  // the client's writes went past the cache
        Note(Entry::Data, AddressOf(static_cast<uint8_t*>(m_firstEntry.EntryAt(Entry::Data).ReadPointer())));
        Note(Entry::Size, m_firstEntry.EntryAt(Entry::Size).ReadInt());
    }
}

std::optional<CImageBuffer::ClientMemory> CImageBuffer::ReadClientMemory() const {
    if (m_firstEntry.EntryAt(Entry::MemoryMode).ReadEnum<MemoryMode>() != MemoryMode::User) {
        return std::nullopt;
    }
    return ClientMemory{static_cast<uint8_t*>(m_firstEntry.EntryAt(Entry::Data).ReadPointer()),
                        m_firstEntry.EntryAt(Entry::Size).ReadInt()};
}

void CImageBuffer::SetListFlags() const {
    SetTreeVisibility(m_list, Visibility::Invisible);
    m_list.SetVisible(false);
}

}  // namespace kq
