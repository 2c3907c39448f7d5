#include "chain/image/MemPool.h"

#include <numeric>

#include "foundation/Errors.h"
#include "foundation/Strings.h"

namespace kq {

void RequireRoom(size_t wanted, size_t available) {
    if (wanted > available) {
        throw EMaxBufferSizeExceeded(
            FormatString("To much memory requested. Wanted: %zu, have: %zu", wanted, available));
    }
}

CMemBlockPool::CMemBlockPool(std::span<uint8_t> region, size_t blockSize)
    : CMemPool(region),
      m_blockSize(blockSize),
      m_freeIndices(blockSize != 0 ? region.size() / blockSize : 0),
      m_isFree(m_freeIndices.size(), true) {
    std::iota(m_freeIndices.begin(), m_freeIndices.end(), 0);
}

CMemPool::Allocation CMemBlockPool::Allocate(size_t size) {
    RequireRoom(size, m_blockSize);
    const std::lock_guard lock(m_lock);
    if (m_freeIndices.empty()) {
        throw ENoBufferAvailable();
    }
    const size_t index = m_freeIndices.front();
    m_freeIndices.pop_front();
    if (!m_isFree[index]) {
        throw EInternalMemBlock(
            FormatString("Internal buffer queue error. Current buffer %zu is marked as 'in use'", index));
    }
    m_isFree[index] = false;
    return {index, m_region.subspan(index * m_blockSize, m_blockSize)};
}

void CMemBlockPool::Free(uint64_t handle) {
    const std::lock_guard lock(m_lock);
    if (!m_isFree.at(handle)) {
        m_freeIndices.push_back(handle);
        m_isFree[handle] = true;
    }
}

bool CMemBlockPool::CanAllocate() const {
    const std::lock_guard lock(m_lock);
    return !m_freeIndices.empty();
}

std::optional<size_t> CRingPool::Place(size_t size) const {
    const bool fitsBeforeEnd = size < m_region.size() - m_writePosition;  // none ends exactly at the ring's end
    if (m_records.empty()) {
        return fitsBeforeEnd ? m_writePosition : 0;
    }
    const size_t oldest = m_records.front().offset;
    if (const bool wrapped = m_records.back().offset < oldest; wrapped) {
        return size <= oldest - m_writePosition ? std::optional(m_writePosition) : std::nullopt;
    }
    if (fitsBeforeEnd) {
        return m_writePosition;
    }
    return size <= oldest ? std::optional<size_t>(0) : std::nullopt;
}

CMemPool::Allocation CRingPool::Allocate(size_t size) {
    const std::lock_guard lock(m_lock);
    const std::optional<size_t> offset = Place(size);
    if (!offset) {
        throw ENoBufferAvailable();
    }
    if (size > m_region.size() - m_bytesInUse) {
        throw EInternalMemBlock(
            FormatString("Internal buffer queue error. Current amount of memory used: %zu, requested block size: %zu, "
                         "total memory pool size: %zu",
                         m_bytesInUse, size, m_region.size()));
    }
    m_records.push_back({m_nextHandle, *offset, size});
    m_writePosition = *offset + size;
    m_bytesInUse += size;
    m_lastSize = size;
    return {m_nextHandle++, m_region.subspan(*offset, size)};
}

void CRingPool::Free(uint64_t handle) {
    const std::lock_guard lock(m_lock);
    if (!m_records.empty() && m_records.front().handle == handle) {
        m_bytesInUse -= m_records.front().size;
        m_records.pop_front();
    }
}

bool CRingPool::CanAllocate() const {
    const std::lock_guard lock(m_lock);
    return Place(m_lastSize).has_value();
}

}  // namespace kq
