#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "chain/image/BlockRecycler.h"
#include "chain/image/Buffer.h"
#include "chain/image/MemPool.h"

namespace kq {

enum class BufferKind { Heap, MemoryBlock };

/// Makes a driver instance's image buffers. Any thread may call anything.
class CMemMGR {
public:
    /// The pool serves BufferKind::MemoryBlock and must outlive those buffers. The driver works without one.
    explicit CMemMGR(CMemPool* activePool = nullptr) : m_pActivePool(activePool) {}

    /// Null for a memory block while no pool is active.
    std::unique_ptr<CBuffer> CreateBuffer(BufferKind kind, bool deleteWhenUnreferenced) const {
        if (kind == BufferKind::Heap) {
            return std::make_unique<CPoolBuffer>(m_pRecycler, deleteWhenUnreferenced, GetAlignment(kind));
        }
        if (m_pActivePool == nullptr) {
            return nullptr;
        }
        return std::make_unique<CMemBlockBuffer>(*m_pActivePool, deleteWhenUnreferenced, GetAlignment(kind));
    }

    /// 0 for none, else a power of two; it holds for the buffers created from now on.
    void SetAlignment(BufferKind kind, size_t alignment) { m_alignments[static_cast<size_t>(kind)] = alignment; }
    size_t GetAlignment(BufferKind kind) const { return m_alignments[static_cast<size_t>(kind)]; }
    const BlockRecycler& Recycler() const { return *m_pRecycler; }

private:
    CMemPool* const m_pActivePool;
    const std::shared_ptr<BlockRecycler> m_pRecycler = std::make_shared<BlockRecycler>();  // buffers may outlive us
    std::array<std::atomic<size_t>, 2> m_alignments{};
};

}  // namespace kq
