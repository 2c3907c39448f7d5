#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "chain/image/ImageLayout.h"
#include "chain/image/MemMGR.h"

namespace kq {

class LogMsgWriter;

enum class MemoryInitMode { FixedValue, Ramp, Pattern };

/// What newly installed image memory is filled with, so that pixels that nobody wrote stand out.
struct MemoryInitParameters {
    bool enabled = false;
    MemoryInitMode mode = MemoryInitMode::FixedValue;
    uint16_t value = 0;  ///< above 255 it fills 16-bit words
    std::vector<uint8_t> pattern;
};

/// What a request knows about memory of the client's own; all that a pixel worker sees of a request.
struct CRequestMemory {
    int requestNumber = 0;
    CImageLayout2D userLayout;  ///< has a buffer while the client supplies the request's memory
    bool userBufferTaken = false;
    int installationsToCome = 0;  ///< output images that are still to be installed before the last one
};

struct Installation {
    TBufferPixelFormat format;
    int width;
    int height;
    bool deleteWhenUnreferenced = true;  ///< for a buffer that is created here
    BufferKind kind = BufferKind::Heap;
    size_t offset = 0;
    size_t footerSize = 0;
    bool addReference = true;
    std::optional<size_t> dataSize;  ///< in place of the size that follows from format and extent
};

/// Gives image layouts their memory; all that a pixel worker sees of the driver. Any thread may call anything, each for
/// the layouts of the request that it is processing.
///
/// An installation answers whether memory was (re)allocated. It throws EImageLayout for an image that cannot be
/// described and an EBuffer when there is no memory or the client's block is too small; no reference is added then.
class CBufferInstaller {
public:
    explicit CBufferInstaller(LogMsgWriter& logger) : m_logger(logger) {}

    LogMsgWriter& Logger() const { return m_logger; }
    const CMemMGR& MemoryManager() const { return m_memory; }
    void SetBufferAlignment(BufferKind kind, size_t alignment) { m_memory.SetAlignment(kind, alignment); }

    bool InstallBuffer(CImageLayout2D& layout, const Installation& image);
    /// As InstallBuffer(), but the last output image of a request with client memory goes straight into that memory:
    /// `layout` is then pointed at the request's user layout.
    bool InstallUserBuffer(CRequestMemory& request, CImageLayout2D*& layout, const Installation& image);

    void SetMemoryInit(MemoryInitParameters parameters);
    /// Fills the layout's data, if memory initialisation is on.
    void InitBufferMemory(CImageLayout2D& layout) const;

private:
    LogMsgWriter& m_logger;
    CMemMGR m_memory;
    std::atomic<bool> m_memoryInitEnabled = false;
    mutable std::mutex m_memoryInitLock;  // guards m_memoryInit; innermost
    MemoryInitParameters m_memoryInit;
};

/// Memory for a worker's temporary image, for the length of a scope.
class BufferInstallationScope {
public:
    BufferInstallationScope(CBufferInstaller& driver, CImageLayout2D& layout, TBufferPixelFormat format, int width,
                            int height, bool deleteWhenUnreferenced = true)
        : m_layout(layout) {
        driver.InstallBuffer(layout, {format, width, height, deleteWhenUnreferenced});
    }
    BufferInstallationScope(const BufferInstallationScope&) = delete;
    BufferInstallationScope& operator=(const BufferInstallationScope&) = delete;
    ~BufferInstallationScope() { m_layout.ReleaseBuffer(); }

private:
    CImageLayout2D& m_layout;
};

}  // namespace kq
