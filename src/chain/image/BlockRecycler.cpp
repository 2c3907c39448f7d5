/*
 * Serves image blocks from a list of idle ones and turns to the system when none fits. Take() and
 * Give() move blocks between that list and their users and keep the byte counts, from which
 * TakeFromSystem() derives how much idle memory may stay. A block has to come back with the span
 * that Take() returned, since its size is subtracted again.
 */
#include "chain/image/BlockRecycler.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/Errors.h"

namespace kq {
namespace {

constexpr size_t kCacheLine = 64;

/// A block much larger than the need would be missed by the image that it was made for.
bool Fits(std::span<uint8_t> block, size_t size) {
    // A need of 1000 bytes is met by blocks of 1000 to 1250 bytes.
    return block.size() >= size && block.size() - size <= size / 4;
}

}  // namespace

BlockRecycler::~BlockRecycler() {
    TrimIdleBlocks(0);
}

std::span<uint8_t> BlockRecycler::Take(size_t size) {
    const std::lock_guard lock(m_lock);
    std::span<uint8_t> block;
    // From the back: the block given last is the likeliest to be in the processor's cache.
    const auto idle = std::find_if(m_idle.rbegin(), m_idle.rend(), [size](auto other) { return Fits(other, size); });
    if (idle != m_idle.rend()) {
        block = *idle;
        m_idle.erase(std::next(idle).base());
        ASAN_UNPOISON_MEMORY_REGION(block.data(), block.size());
    } else {
        block = TakeFromSystem(size);
    }
    m_bytesInUse += block.size();
    m_peakBytesInUse = std::max(m_peakBytesInUse, m_bytesInUse);
    return block;
}

void BlockRecycler::Give(std::span<uint8_t> block) noexcept {
    if (block.empty()) {
        return;
    }
    // Must precede the listing: once listed, the block may already belong to another thread.
    ASAN_POISON_MEMORY_REGION(block.data(), block.size());
    const std::lock_guard lock(m_lock);
    m_bytesInUse -= block.size();
    m_idle.push_back(block);  // has room for every block
}

size_t BlockRecycler::SystemAllocationCount() const {
    const std::lock_guard lock(m_lock);
    return m_systemAllocations;
}

std::span<uint8_t> BlockRecycler::TakeFromSystem(size_t size) {
    TrimIdleBlocks(2 * m_peakBytesInUse);
    // Done before the allocation, so that a throw here leaks nothing, and Give() never has to
    // allocate.
    m_idle.reserve(m_blockCount + 1);
    void* memory = nullptr;
    if (posix_memalign(&memory, kCacheLine, size) != 0) {
        TrimIdleBlocks(0);
        if (posix_memalign(&memory, kCacheLine, size) != 0) {
            throw ENoBufferAvailable();
        }
    }
    ++m_blockCount;
    ++m_systemAllocations;
    return {static_cast<uint8_t*>(memory), size};
}

// Keeps the newest blocks while the budget lasts and frees everything older. Of 50, 30 and 40
// bytes with 80 to keep, 40 and 30 stay and 50 goes.
void BlockRecycler::TrimIdleBlocks(size_t bytesToKeep) {
    auto firstKept = m_idle.end();
    while (firstKept != m_idle.begin() && std::prev(firstKept)->size() <= bytesToKeep) {
        bytesToKeep -= (--firstKept)->size();
    }
    for (auto block = m_idle.begin(); block != firstKept; ++block) {
        std::free(block->data());
        --m_blockCount;
    }
    m_idle.erase(m_idle.begin(), firstKept);
}

}  // namespace kq
