#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "foundation/Thread.h"
#include "genicam/ModuleFeatures.h"
#include "gige/ProcHeadRedHERON.h"
#include "gige/stream/GenTLEvent.h"

namespace kq {

/// One GenTL data stream, which may be opened and closed many times, and the thread that takes its filled buffers.
///
/// The owner serialises all calls but RevokeCaptureBuffer(), which a request's owner may make at any time. Every
/// request that was queued is delivered exactly once, at the latest by Destroy().
class StreamChannelData {
public:
    using Request = ProcHeadRedHERONRemoteDriver;
    /// Takes over a request whose buffer has come back. The stream's handle, which is good for the length of the call,
    /// is null when the stream was closed under the request. It must not throw, nor wait for the owner's lock.
    using Deliver = std::function<void(Request&, GenTL::DS_HANDLE)>;

    StreamChannelData(const LogMsgWriter& logger, uint32_t index, Deliver deliver)
        : m_logger(logger), m_index(index), m_deliver(std::move(deliver)) {}
    ~StreamChannelData();

    /// Opens the closed stream. Throws EInternalError.
    void Create(bool autoNegotiate, GenTL::DEV_HANDLE hDev);
    /// Closes the stream, if it is open.
    void Destroy();
    bool IsOpen() const { return m_hDataStream != nullptr; }

    // Failures of these three are only logged.
    void Start(int64_t frameCount) const;
    /// ACQ_STOP_FLAGS_DEFAULT lets the frames that are arriving finish; ACQ_STOP_FLAGS_KILL delivers them at once.
    void Stop(GenTL::ACQ_STOP_FLAGS flags) const;
    /// Has every buffer that still waits for data delivered as it is.
    void Flush() const { Flush(GenTL::ACQ_QUEUE_INPUT_TO_OUTPUT); }

    /// Queues the memory of the request's current layout, which is announced unless it already is.
    GenTL::GC_ERROR AnnounceAndQueueBuffer(Request& request, uint32_t timeout_ms);
    /// Withdraws the announcement, if there is one, of a request that is not queued.
    static void RevokeCaptureBuffer(Request& request);
    /// Whether a buffer waits for data or is being filled.
    bool HasPendingBuffers() const;

    /// 0 when the producer does not tell.
    size_t BufferAlignment() const { return m_bufferAlignment; }
    /// Nothing when that is left to the camera.
    std::optional<size_t> QueryPayloadSize() const;

    /// The stream's own features, as the list "Stream" followed by its index.
    void CreateStreamList(ComponentRef parent, ComponentRef handlerList);
    void InvalidateStreamNodes();

    std::optional<size_t> knownPayloadSize;  ///< the owner's note, for as long as an acquisition runs

private:
    void ConfigureNegotiation(bool autoNegotiate, GenTL::DEV_HANDLE hDev) const;
    std::string GetStreamID(GenTL::DEV_HANDLE hDev) const;
    template <typename Value>
    std::optional<Value> GetStreamInfo(GenTL::STREAM_INFO_CMD command) const;
    void Flush(GenTL::ACQ_QUEUE_TYPE operation) const;
    GenTL::GC_ERROR Announce(Request& request);
    void ThreadImageWaiter();
    Request* TakeQueued(GenTL::BUFFER_HANDLE hBuffer);
    size_t QueuedCount() const;

    const LogMsgWriter& m_logger;
    const uint32_t m_index;
    const Deliver m_deliver;
    bool m_definesPayloadSize = false;
    size_t m_bufferAlignment = 0;
    std::unique_ptr<ModuleFeatures> m_pModule;

    mutable std::mutex m_lock;  // guards m_queued, and the writes of the two members before it; innermost
    GenTL::DS_HANDLE m_hDataStream = nullptr;
    uint32_t m_generation = 0;
    std::vector<Request*> m_queued;  // oldest first

    std::optional<GenTLEvent> m_newBufferEvent;
    CThread m_imageWaiter;
};

}  // namespace kq
