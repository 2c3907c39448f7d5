/*
 * Places image data inside a block and replaces the block when it is too small. Grow() holds the
 * common logic and calls the derived Allocate() and Free(), which reach the recycler, a memory
 * pool or the client's memory. Free() has to cope with an empty block, which it gets on the first
 * growth.
 */
#include "chain/image/Buffer.h"

#include <utility>

#include "chain/image/BlockRecycler.h"
#include "chain/image/MemPool.h"
#include "foundation/Bits.h"

namespace kq {

uint8_t* CBuffer::GetAlignedData() const {
    if (m_block.empty()) {
        return nullptr;
    }
    uint8_t* data = m_block.data() + m_offset;
    return m_alignment != 0 ? AlignPointer(data, m_alignment) : data;
}

size_t CBuffer::GetCapacity() const {
    const auto skipped = static_cast<size_t>(m_block.empty() ? 0 : GetAlignedData() - m_block.data());
    // An offset set after the allocation may point past the block's end; the test keeps the
    // subtraction from wrapping.
    return m_block.size() > skipped ? m_block.size() - skipped : 0;
}

bool CBuffer::Grow(size_t size) {
    const size_t needed = size + m_offset + m_alignment;
    if (m_block.size() >= needed) {
        return false;
    }
    // Emptied first, so that a throwing Allocate() leaves no stale block for the destructor to
    // free again.
    Free(std::exchange(m_block, {}));
    m_block = Allocate(needed);
    return true;
}

bool CBuffer::DropReference() {
    return m_references > 0 && --m_references == 0 && m_deleteWhenUnreferenced;
}

std::span<uint8_t> CPoolBuffer::Allocate(size_t size) {
    return m_pRecycler->Take(size);
}

void CPoolBuffer::Free(std::span<uint8_t> block) {
    m_pRecycler->Give(block);
}

bool CMemBlockBuffer::IsRingPoolMemory() const {
    return m_pool.IsRingPool();
}

std::span<uint8_t> CMemBlockBuffer::Allocate(size_t size) {
    const CMemPool::Allocation allocation = m_pool.Allocate(size);
    m_handle = allocation.handle;
    return allocation.memory;
}

void CMemBlockBuffer::Free(std::span<uint8_t>) {
    if (const auto handle = std::exchange(m_handle, std::nullopt)) {
        m_pool.Free(*handle);
    }
}

std::span<uint8_t> CUserSuppliedBuffer::Allocate(size_t size) {
    // Has to come before first(), which requires that `size` fits.
    RequireRoom(size, m_memory.size());
    return m_memory.first(size);
}

}  // namespace kq
