#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace kq {

/// Keeps freed image blocks for the next image, so that a running acquisition neither allocates nor faults in memory,
/// although many of its buffers are deleted after every frame. Any thread may call anything.
///
/// Memory is taken from the system only when no idle block fits, and then the longest-idle blocks are given back until
/// the rest is within twice the most that was ever in use at once.
class BlockRecycler {
public:
    BlockRecycler() = default;
    BlockRecycler(const BlockRecycler&) = delete;
    BlockRecycler& operator=(const BlockRecycler&) = delete;
    ~BlockRecycler();

    /// At least `size` bytes. Throws ENoBufferAvailable.
    std::span<uint8_t> Take(size_t size);
    void Give(std::span<uint8_t> block) noexcept;

    /// How many blocks were ever taken from the system.
    size_t SystemAllocationCount() const;

private:
    std::span<uint8_t> TakeFromSystem(size_t size);
    void TrimIdleBlocks(size_t bytesToKeep);

    mutable std::mutex m_lock;               // guards everything below
    std::vector<std::span<uint8_t>> m_idle;  // the longest idle first
    size_t m_blockCount = 0;
    size_t m_bytesInUse = 0;
    size_t m_peakBytesInUse = 0;
    size_t m_systemAllocations = 0;
};

}  // namespace kq
