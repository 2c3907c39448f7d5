#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kq {

class BlockRecycler;
class CMemPool;

/// The block of memory behind an image layout: the layout decides how many bytes it needs, the buffer where they come
/// from. No lock: a buffer is used by the one thread that is processing its request.
class CBuffer {
public:
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    virtual ~CBuffer() = default;

    /// Such memory is released oldest first, so an image must leave it before a client may hold it.
    virtual bool IsRingPoolMemory() const { return false; }

    /// The first data byte, behind the offset and aligned; null without a block.
    uint8_t* GetAlignedData() const;
    size_t GetAllocatedSize() const { return m_block.size(); }
    /// How many bytes lie at GetAlignedData().
    size_t GetCapacity() const;
    /// Makes room for `size` bytes behind offset and alignment; true when that took a new block, which loses the
    /// content. Throws an EBuffer, and is left without a block, when there is none to be had.
    bool Grow(size_t size);

    /// Bytes in front of the image data.
    void SetOffset(size_t offset) { m_offset = offset; }

    int GetReferenceCount() const { return m_references; }
    void AddReference() { ++m_references; }
    /// True when this was the last reference and the buffer is to be deleted now.
    bool DropReference();

protected:
    /// `alignment` is 0 for none, else a power of two.
    CBuffer(bool deleteWhenUnreferenced, size_t alignment)
        : m_deleteWhenUnreferenced(deleteWhenUnreferenced), m_alignment(alignment) {}

    /// For the destructors of the derived classes.
    std::span<uint8_t> Block() const { return m_block; }

private:
    virtual std::span<uint8_t> Allocate(size_t size) = 0;
    virtual void Free(std::span<uint8_t> block) = 0;

    const bool m_deleteWhenUnreferenced;
    const size_t m_alignment;
    std::span<uint8_t> m_block;
    size_t m_offset = 0;
    int m_references = 0;
};

/// Heap memory. Blocks start on a cache line, and pass through the recycler.
class CPoolBuffer final : public CBuffer {
public:
    CPoolBuffer(std::shared_ptr<BlockRecycler> recycler, bool deleteWhenUnreferenced, size_t alignment)
        : CBuffer(deleteWhenUnreferenced, alignment), m_pRecycler(std::move(recycler)) {}
    ~CPoolBuffer() override { Free(Block()); }

private:
    std::span<uint8_t> Allocate(size_t size) override;
    void Free(std::span<uint8_t> block) override;

    std::shared_ptr<BlockRecycler> m_pRecycler;
};

/// A block of a memory pool, which must outlive the buffer.
class CMemBlockBuffer final : public CBuffer {
public:
    CMemBlockBuffer(CMemPool& pool, bool deleteWhenUnreferenced, size_t alignment)
        : CBuffer(deleteWhenUnreferenced, alignment), m_pool(pool) {}
    ~CMemBlockBuffer() override { Free(Block()); }

    bool IsRingPoolMemory() const override;

private:
    std::span<uint8_t> Allocate(size_t size) override;
    void Free(std::span<uint8_t> block) override;

    CMemPool& m_pool;
    std::optional<uint64_t> m_handle;
};

/// A block that the client handed over for one request, and that stays the client's.
class CUserSuppliedBuffer final : public CBuffer {
public:
    explicit CUserSuppliedBuffer(std::span<uint8_t> memory, bool deleteWhenUnreferenced = false, size_t alignment = 0)
        : CBuffer(deleteWhenUnreferenced, alignment), m_memory(memory) {}

    std::span<uint8_t> GetUserMemory() const { return m_memory; }

private:
    std::span<uint8_t> Allocate(size_t size) override;
    void Free(std::span<uint8_t>) override {}

    std::span<uint8_t> m_memory;
};

}  // namespace kq
