/*
 * Walks a chunk payload from its end to its start and attaches each chunk's bytes to the ports
 * that serve its id. A node map has to be attached before a buffer. Each attach or detach is one
 * Change of the map, and larger chunks stay borrowed from the caller's buffer until DetachBuffer.
 */
#include "genapi/ChunkAdapterGEV.h"

#include <algorithm>
#include <optional>

#include "genapi/detail/NodeMap.h"
#include "genapi/detail/PortNode.h"

namespace GenApi {
namespace {

using detail::Bytes;

// A chunk is its data, followed by its id and the length of the data.
constexpr size_t kTrailerSize = 2 * sizeof(uint32_t);

// `data` is a view into the payload, valid as long as the caller's buffer.
struct Chunk {
    uint64_t id;
    Bytes data;
};

/// Cuts the last chunk off `rest`; nothing when its trailer is broken.
std::optional<Chunk> TakeLastChunk(Bytes& rest) {
    if (rest.size() < kTrailerSize) {
        return std::nullopt;
    }
    kq::os::ByteReader trailer(rest.last(kTrailerSize), std::endian::big);
    const uint32_t id = trailer.U32();
    const uint32_t length = trailer.U32();
    const Bytes body = rest.first(rest.size() - kTrailerSize);
    // Checked before the subtraction below, which would wrap around. On failure `rest` stays
    // untouched, so the caller can report where the broken trailer ends.
    if (length > body.size()) {
        return std::nullopt;
    }
    // With 60 bytes and a last length of 12, the body has 52 bytes, the chunk is bytes 40 to 51,
    // and 40 bytes remain. Even an empty chunk removes its 8-byte trailer, so the caller's loop
    // ends.
    rest = body.first(body.size() - length);
    return Chunk{id, body.last(length)};
}

}  // namespace

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, int64_t maxChunkCacheSize) {
    AttachNodeMap(pNodeMap, maxChunkCacheSize);
}

CChunkAdapterGEV::~CChunkAdapterGEV() {
    try {
        DetachBuffer();
    } catch (...) {  // only a callback can have thrown, and the buffer is detached by then
    }
}

void CChunkAdapterGEV::AttachNodeMap(INodeMap* pNodeMap, int64_t maxChunkCacheSize) {
    // The old map must let go of borrowed data before its pointer is replaced. A map of another
    // type becomes null, which AttachBuffer refuses.
    DetachBuffer();
    m_pNodeMap = dynamic_cast<detail::NodeMap*>(pNodeMap);
    m_maxChunkCacheSize = maxChunkCacheSize;
}

void CChunkAdapterGEV::AttachBuffer(const uint8_t* pBuffer, int64_t length) {
    if (!m_pNodeMap || !pBuffer || length < 0) {
        throw GenICam::LogicalErrorException("The chunk adapter needs a node map and a buffer");
    }
    const auto& ports = m_pNodeMap->ChunkPorts();
    m_pNodeMap->Change([&] {
        // Clearing all ports first leaves those without a chunk in this buffer empty.
        std::ranges::for_each(ports, &detail::PortNode::Detach);
        for (Bytes rest(pBuffer, static_cast<size_t>(length)); !rest.empty();) {
            const auto chunk = TakeLastChunk(rest);
            if (!chunk) {
                // Chunks nearer the end may already be attached, so they are taken back.
                std::ranges::for_each(ports, &detail::PortNode::Detach);
                throw GenICam::RuntimeException("Broken chunk trailer ending at byte " + std::to_string(rest.size()) +
                                                " of " + std::to_string(length));
            }
            for (detail::PortNode* pPort : ports) {
                if (pPort->Serves(chunk->id)) {
                    pPort->Attach(chunk->data, std::ssize(chunk->data) <= m_maxChunkCacheSize);
                }
            }
        }
    });
}

void CChunkAdapterGEV::DetachBuffer() {
    if (m_pNodeMap) {
        m_pNodeMap->Change(
            [&] { std::ranges::for_each(m_pNodeMap->ChunkPorts(), &detail::PortNode::DetachIfBorrowed); });
    }
}

}  // namespace GenApi
