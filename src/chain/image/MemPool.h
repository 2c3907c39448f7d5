#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kq {

/// Throws EMaxBufferSizeExceeded when `wanted` exceeds `available`.
void RequireRoom(size_t wanted, size_t available);

/// Hands out pieces of a region that it does not own. Any thread may call anything; the pool's lock is never held
/// together with another.
class CMemPool {
public:
    struct Allocation {
        uint64_t handle;
        std::span<uint8_t> memory;
    };

    virtual ~CMemPool() = default;

    /// Throws an EBuffer when the pool cannot serve the size.
    virtual Allocation Allocate(size_t size) = 0;
    virtual void Free(uint64_t handle) = 0;
    virtual bool IsRingPool() const = 0;
    virtual bool IsTooLarge(size_t size) const = 0;
    /// A hint that may be stale by the time Allocate() runs.
    virtual bool CanAllocate() const = 0;

protected:
    explicit CMemPool(std::span<uint8_t> region) : m_region(region) {}

    const std::span<uint8_t> m_region;
    mutable std::mutex m_lock;  // guards the state of the derived class
};

/// Equal blocks; the one that was released longest ago is handed out first.
class CMemBlockPool final : public CMemPool {
public:
    explicit CMemBlockPool(std::span<uint8_t> region = {}, size_t blockSize = 0);

    Allocation Allocate(size_t size) override;
    /// Releasing a block twice is ignored; a handle beyond the pool throws std::out_of_range.
    void Free(uint64_t handle) override;
    bool IsRingPool() const override { return false; }
    bool IsTooLarge(size_t size) const override { return size > m_blockSize; }
    bool CanAllocate() const override;

private:
    const size_t m_blockSize;
    std::deque<size_t> m_freeIndices;
    std::vector<bool> m_isFree;
};

/// Allocations of any size that follow each other around a ring and are released oldest first.
class CRingPool final : public CMemPool {
public:
    explicit CRingPool(std::span<uint8_t> region = {}) : CMemPool(region) {}

    Allocation Allocate(size_t size) override;
    /// A handle that is not the oldest is ignored.
    void Free(uint64_t handle) override;
    bool IsRingPool() const override { return true; }
    bool IsTooLarge(size_t size) const override { return size > m_region.size(); }
    /// Whether another allocation of the last size would succeed.
    bool CanAllocate() const override;

private:
    struct Record {
        uint64_t handle;
        size_t offset;
        size_t size;
    };

    /// Where an allocation would go; nothing when there is no room.
    std::optional<size_t> Place(size_t size) const;

    std::deque<Record> m_records;  // oldest first
    size_t m_writePosition = 0;
    size_t m_bytesInUse = 0;
    size_t m_lastSize = 0;
    uint64_t m_nextHandle = 0;
};

}  // namespace kq
