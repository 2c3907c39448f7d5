#pragma once

#include "genapi/Interfaces.h"

namespace GenApi {

namespace detail {
class NodeMap;
}

/// Lets the chunk features of a node map read from a GigE Vision chunk payload. Used by one thread; the map must
/// outlive it.
class CChunkAdapterGEV {
public:
    static constexpr int64_t kDefaultMaxChunkCacheSize = int64_t{64} * 1024;

    /// Chunks of up to `maxChunkCacheSize` bytes are copied, larger ones (the image) are read in place.
    explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t maxChunkCacheSize = kDefaultMaxChunkCacheSize);
    ~CChunkAdapterGEV();
    CChunkAdapterGEV(const CChunkAdapterGEV&) = delete;
    CChunkAdapterGEV& operator=(const CChunkAdapterGEV&) = delete;

    void AttachNodeMap(INodeMap* pNodeMap, int64_t maxChunkCacheSize = kDefaultMaxChunkCacheSize);

    /// Features whose chunk is not in the buffer become unavailable; after a broken trailer, which throws, all do.
    void AttachBuffer(const uint8_t* pBuffer, int64_t length);
    /// Must be called before the buffer goes away. The features of copied chunks keep their values.
    void DetachBuffer();

private:
    detail::NodeMap* m_pNodeMap = nullptr;
    int64_t m_maxChunkCacheSize = 0;
};

}  // namespace GenApi
