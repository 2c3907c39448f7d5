#pragma once

#include <array>
#include <optional>
#include <string>

#include "chain/image/ImageLayout.h"
#include "foundation/ComponentRef.h"

namespace kq {

class LogMsgWriter;

enum class ImageEntry {
    MemoryMode,
    Data,
    Size,
    Footer,
    FooterSize,
    WidthTotal,
    HeightTotal,
    Width,
    Height,
    OffsetX,
    OffsetY,
    PixelFormat,
    BytesPerPixel,
    BayerMosaicParity,
    ChannelCount,
    // One value for each channel:
    ChannelDesc,
    PixelPitch,
    LinePitch,
    ChannelBitDepth,
    ChannelOffset,
};

enum class MemoryMode { Auto, User };

/// The list through which a client learns where and how an image lies. Only the entries that differ from the last image
/// are written, which in a steady stream is hardly more than the address. No lock: it is used by its request's owner.
class CImageBuffer {
public:
    struct ClientMemory {
        uint8_t* data;
        int32_t size;
    };

    static ComponentRef CreateTemplate(ComponentRef parent);

    /// The list belongs to `parent` and outlives this object.
    CImageBuffer(ComponentRef templateList, ComponentRef parent, const char* name, const LogMsgWriter& logger,
                 IntOrEnum position);

    /// Notes what the next UpdateProps() has to write. Null stands for "no image".
    void AttachLayout(CImageLayout2D* layout);
    /// Detaches the layout and drops a reference to its buffer. The properties keep describing it until the next
    /// result.
    void ReleaseLayout();
    /// A failure is logged, and the next call writes everything that was pending.
    void UpdateProps();

    /// Lets the client write "MemoryMode", "Data" and "Size", or takes over what it wrote and locks them again.
    void SetEntriesFlag(bool writable);
    /// What the client has written; nothing in the memory mode "Auto".
    std::optional<ClientMemory> ReadClientMemory() const;
    /// Hides the list and everything in it.
    void SetListFlags() const;

private:
    static constexpr int kEntryCount = static_cast<int>(ImageEntry::ChannelOffset) + 1;
    static constexpr int kMaxChannels = 3;

    void Note(ImageEntry entry, int64_t value, int channel = 0);
    void NoteChannelCount(int count);
    void SetChannelDesc(const std::string& text, int channel);
    void NoteNoImage();
    void Write(ImageEntry entry) const;

    const LogMsgWriter& m_logger;
    const ComponentRef m_list;
    const ComponentRef m_firstEntry;
    CImageLayout2D* m_pLayout = nullptr;
    uint32_t m_dirty = 0;  // one bit for each entry
    std::array<std::array<int64_t, kMaxChannels>, kEntryCount> m_values{};
    std::array<std::string, kMaxChannels> m_channelDescs;
};

}  // namespace kq
