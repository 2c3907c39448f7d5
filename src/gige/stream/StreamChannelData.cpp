/*
 * Operates one data stream of a device: opens and closes it, lends the memory of requests to the
 * producer and hands the requests back through m_deliver. A request is announced, entered in
 * m_queued and queued; the image waiter thread later finds it by its buffer handle and delivers it
 * with the stream handle. Closing the stream delivers the remaining ones with a null handle.
 * m_lock guards the queue and the changes of the stream handle, and a generation number tells the
 * announcements of one opening from those of another.
 */
#include "gige/stream/StreamChannelData.h"

#include <algorithm>
#include <cstring>

#include "genicam/GenTLNames.h"
#include "genicam/GenTLQueries.h"

namespace kq {

using namespace GenTL;

namespace {

constexpr const char* kCreate = "kq::StreamChannelData::Create";
constexpr const char* kQueue = "kq::StreamChannelData::AnnounceAndQueueBuffer";

}  // namespace

StreamChannelData::~StreamChannelData() {
    // The feature module refers to the stream handle, so it goes while that handle is still open.
    m_pModule.reset();
    Destroy();
}

template <typename Value>
std::optional<Value> StreamChannelData::GetStreamInfo(STREAM_INFO_CMD command) const {
    if (!IsOpen()) {
        return std::nullopt;
    }
    // The caller picks Value to match the type the command delivers, since its size is passed on
    // as the size of the buffer. A closed stream or a failed query gives nothing, and each caller
    // chooses its own default.
    Value value = 0;
    size_t size = sizeof value;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    if (const GC_ERROR result = Producer().pDSGetInfo_(m_hDataStream, command, &type, &value, &size)) {
        m_logger.logError("%s: ERROR during call to DSGetInfo( %p, %s, %p, %p, %p ): %s.\n",
                          "kq::StreamChannelData::GetStreamInfo", m_hDataStream, StreamInfoCmdToString(command).c_str(),
                          static_cast<void*>(&type), static_cast<void*>(&value), static_cast<void*>(&size),
                          GCErrorToString(result).c_str());
        return std::nullopt;
    }
    return value;
}

void StreamChannelData::Create(bool autoNegotiate, DEV_HANDLE hDev) {
    // Negotiation is a setting of the device and is made before the stream is opened.
    ConfigureNegotiation(autoNegotiate, hDev);
    DS_HANDLE hStream = nullptr;
    // A failure throws before the handle or the generation has changed, so the object stays
    // closed.
    if (const GC_ERROR result = Producer().pDevOpenDataStream_(hDev, GetStreamID(hDev).c_str(), &hStream)) {
        throw EInternalError(FormatString("Failed to create data stream %u(error code: %d, autoneg: %d)", m_index,
                                          result, autoNegotiate));
    }
    {
        const std::lock_guard lock(m_lock);
        m_hDataStream = hStream;
        // Makes announcements from an earlier opening stale. One made in generation 1 no longer
        // matches in generation 2: Announce() makes a new one, and RevokeCaptureBuffer() leaves
        // the old handle alone.
        ++m_generation;
    }
    // A module made during an earlier opening is kept and pointed at the new handle.
    if (m_pModule) {
        m_pModule->Port().SetHandle(hStream);
    }
    m_definesPayloadSize = GetStreamInfo<bool8_t>(STREAM_INFO_DEFINES_PAYLOADSIZE).value_or(0) != 0;
    m_bufferAlignment = GetStreamInfo<size_t>(STREAM_INFO_BUF_ALIGNMENT).value_or(0);

    // The event has to exist before the thread starts, because the thread uses it without a check.
    m_newBufferEvent.emplace(hStream, EVENT_NEW_BUFFER, sizeof(EVENT_NEW_BUFFER_DATA), m_logger);
    m_imageWaiter.SetPriority(ThreadPriority::TimeCritical);
    if (!m_imageWaiter.Begin("kqImageWaiter", [this] { ThreadImageWaiter(); })) {
        // The stream is already open here, so it is closed again before the exception leaves.
        Destroy();
        throw EInternalError("Could not start the image waiter thread");
    }
}

void StreamChannelData::ConfigureNegotiation(bool autoNegotiate, DEV_HANDLE hDev) const {
    if (!Producer().HasExtensions()) {
        m_logger.logInfo(
            "%s: This GenTL producer(%s) does not allow to configure auto negotiation of the max. packet size but "
            "might do this internally.\n",
            kCreate, Producer().GetLibraryPath().c_str());
    } else if (Producer().pTLIKQ_DevSetParam_ != nullptr &&
               GetDeviceStringInfo(m_logger, hDev, DEVICE_INFO_TLTYPE) == TLTypeGEVName) {
        const bool8_t value = autoNegotiate;
        CheckGenTLCall(
            m_logger, kCreate,
            Producer().pTLIKQ_DevSetParam_(hDev, DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE, &value, sizeof value),
            "pTLIKQ_DevSetParam_",
            "( hDev, GenICam::Client::DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE, &value, sizeof( value ) )");
    }
}

std::string StreamChannelData::GetStreamID(DEV_HANDLE hDev) const {
    constexpr const char* kFunction = "kq::StreamChannelData::GetStreamID";
    constexpr int kReportedSizeLine = 186;
    constexpr int kReportedTextLine = 193;
    // The lambda serves two kinds of call: with a null pBuffer it asks for the size, otherwise for
    // the text. The log message tells them apart.
    return QueryGenTLText([&](char* pBuffer, size_t* pSize) {
        const GC_ERROR result = Producer().pDevGetDataStreamID_(hDev, m_index, pBuffer, pSize);
        if (result != GC_ERR_SUCCESS) {
            m_logger.logError("%s(%d): ERROR during call to DevGetDataStreamID( %p, %u, %s, %p ): %s.\n", kFunction,
                              pBuffer != nullptr ? kReportedTextLine : kReportedSizeLine, hDev, m_index,
                              pBuffer != nullptr ? FormatString("%p", static_cast<void*>(pBuffer)).c_str() : "0",
                              static_cast<void*>(pSize), GCErrorToString(result).c_str());
        }
        return result;
    });
}

void StreamChannelData::Destroy() {
    if (!IsOpen()) {
        return;
    }
    // The waiter has to be gone before the event is destroyed and the queue is walked below. The
    // stop request comes first, so that the thread leaves its loop once the kill wakes it.
    m_imageWaiter.RequestStop();
    m_newBufferEvent->Kill();
    m_imageWaiter.End();
    if (!m_queued.empty()) {
        // By the GenTL standard a buffer can be revoked once it is in no queue, so the producer's
        // queues are emptied first.
        Flush(ACQ_QUEUE_ALL_DISCARD);
    }
    // RevokeCaptureBuffer() takes m_lock itself, so it is not held here. The requests stay in
    // m_queued until the stream is closed.
    for (Request* pRequest : m_queued) {
        RevokeCaptureBuffer(*pRequest);
    }
    m_newBufferEvent.reset();
    if (m_pModule) {
        m_pModule->Port().SetHandle(nullptr);
    }
    knownPayloadSize.reset();

    // Closing and clearing the handle form one step under the lock, so another thread that revokes
    // a buffer sees either an open stream or none.
    std::unique_lock lock(m_lock);
    if (Producer().pDSClose_(m_hDataStream) != GC_ERR_SUCCESS) {
        m_logger.logError("%s: ERROR: during call to DSClose( %p ).\n", "kq::StreamChannelData::Destroy",
                          m_hDataStream);
    }
    m_hDataStream = nullptr;
    const std::vector<Request*> drained = std::exchange(m_queued, {});
    // Released before the deliveries, so that m_deliver runs without m_lock.
    lock.unlock();
    for (Request* pRequest : drained) {  // only now is it certain that nothing writes to their memory
        m_deliver(*pRequest, nullptr);
    }
}

void StreamChannelData::Start(int64_t frameCount) const {
    // The cast turns a frameCount of -1 into the largest 64-bit value, which is GENTL_INFINITE and
    // means no limit. A failure is logged and not reported to the caller.
    if (const GC_ERROR result = Producer().pDSStartAcquisition_(m_hDataStream, ACQ_START_FLAGS_DEFAULT,
                                                                static_cast<uint64_t>(frameCount))) {
        m_logger.logError(
            "%s: ERROR during call to DSStartAcquisition( %p, ACQ_START_FLAGS_DEFAULT, %lld ) for stream %u: %s.\n",
            "kq::CGigEFunc::StartAcquisition", m_hDataStream, static_cast<long long>(frameCount), m_index,
            GCErrorToString(result).c_str());
    }
}

void StreamChannelData::Stop(ACQ_STOP_FLAGS flags) const {
    if (!IsOpen()) {
        return;
    }
    if (const GC_ERROR result = Producer().pDSStopAcquisition_(m_hDataStream, flags)) {
        m_logger.logError("%s: ERROR during call to DSStopAcquisition( %p, %s ) for stream %u: %s.\n",
                          "kq::CGigEFunc::StopAcquisition", m_hDataStream, AcqStopFlagsToString(flags).c_str(), m_index,
                          GCErrorToString(result).c_str());
    }
}

void StreamChannelData::Flush(ACQ_QUEUE_TYPE operation) const {
    if (!IsOpen()) {
        return;
    }
    // Affects the producer's queues alone; m_queued keeps its requests until they are delivered or
    // the stream is destroyed.
    if (const GC_ERROR result = Producer().pDSFlushQueue_(m_hDataStream, operation)) {
        m_logger.logError("%s: ERROR during call to DSFlushQueue( %p, %s ) for stream %u: %s.\n",
                          "kq::CGigEFunc::StopAcquisition", m_hDataStream, AcqQueueTypeToString(operation).c_str(),
                          m_index, GCErrorToString(result).c_str());
    }
}

GC_ERROR StreamChannelData::Announce(Request& request) {
    const CImageLayout2D& layout = *request.currentLayout;
    const BufferAnnouncement& last = request.announcement;
    // A request that returns with the same memory to the same opening of the stream keeps its
    // announcement, so sending it ten times announces it once. A new address or size calls for a
    // new one.
    if (last.pStream == this && last.generation == m_generation && last.pData == layout.GetData() &&
        last.size == layout.GetDataSize()) {
        return GC_ERR_SUCCESS;
    }
    // A request records a single announcement, so the old one, perhaps with another stream, is
    // revoked before it would be overwritten.
    RevokeCaptureBuffer(request);
    BUFFER_HANDLE hBuffer = nullptr;
    if (const GC_ERROR result =
            Producer().pDSAnnounceBuffer_(m_hDataStream, layout.GetData(), layout.GetDataSize(), &request, &hBuffer)) {
        m_logger.logError("%s: ERROR during call to DSAnnounceBuffer( %p, %p, %zu, %p, %p ): %s \n", kQueue,
                          m_hDataStream, static_cast<void*>(layout.GetData()), layout.GetDataSize(),
                          static_cast<void*>(&request), static_cast<void*>(&hBuffer), GCErrorToString(result).c_str());
        return result;
    }
    request.announcement = {.pStream = this,
                            .generation = m_generation,
                            .hBuffer = hBuffer,
                            .pData = layout.GetData(),
                            .size = layout.GetDataSize(),
                            .isUserBuffer = &layout == &request.userLayout};
    return GC_ERR_SUCCESS;
}

GC_ERROR StreamChannelData::AnnounceAndQueueBuffer(Request& request, uint32_t timeout_ms) {
    if (const GC_ERROR result = Announce(request)) {
        return result;
    }
    const BUFFER_HANDLE hBuffer = request.announcement.hBuffer;
    const auto pQueueWithTimeout = Producer().pTLIKQ_DSQueueBufferEx_;

    const std::lock_guard lock(m_lock);
    // Entered before the producer gets the buffer, as the image may arrive before the call
    // returns. The image waiter then blocks on the lock in TakeQueued() until the outcome is
    // known.
    m_queued.push_back(&request);
    // Without the extended call the timeout has no effect.
    const GC_ERROR result = pQueueWithTimeout != nullptr ? pQueueWithTimeout(m_hDataStream, hBuffer, timeout_ms)
                                                         : Producer().pDSQueueBuffer_(m_hDataStream, hBuffer);
    if (result == GC_ERR_SUCCESS) {
        return result;
    }
    // The lock has been held since the push, so the last entry is still this request. Its
    // announcement stays valid for another attempt.
    m_queued.pop_back();
    if (pQueueWithTimeout != nullptr) {
        m_logger.logError("%s: ERROR during call to TLIKQ_DSQueueBufferEx( %p, %p, %u ): %s\n", kQueue, m_hDataStream,
                          hBuffer, timeout_ms, GCErrorToString(result).c_str());
    } else {
        m_logger.logError("%s: ERROR during call to DSQueueBuffer( %p, %p ): %s\n", kQueue, m_hDataStream, hBuffer,
                          GCErrorToString(result).c_str());
    }
    return result;
}

void StreamChannelData::RevokeCaptureBuffer(Request& request) {
    // The record is cleared first, so the request counts as unannounced whatever follows, and a
    // second call does nothing.
    const BufferAnnouncement announcement = std::exchange(request.announcement, {});
    if (announcement.pStream == nullptr) {
        return;
    }
    // This may be a stream other than the one the call was made on. Its lock is used next, so a
    // stream object has to outlive the announcements that name it.
    StreamChannelData& stream = *announcement.pStream;
    const std::lock_guard lock(stream.m_lock);
    // The buffer handle belonged to an opening that has ended; using it with a later one could hit
    // a different buffer.
    if (!stream.IsOpen() || stream.m_generation != announcement.generation) {
        return;
    }
    if (const GC_ERROR result =
            Producer().pDSRevokeBuffer_(stream.m_hDataStream, announcement.hBuffer, nullptr, nullptr)) {
        stream.m_logger.logError("%s: ERROR during call to DSRevokeBuffer( %p, %p, 0, 0 ): %s.\n",
                                 "kq::StreamChannelData::RevokeCaptureBuffer", stream.m_hDataStream,
                                 announcement.hBuffer, GCErrorToString(result).c_str());
    }
}

bool StreamChannelData::HasPendingBuffers() const {
    if (Producer().HasExtensions()) {
        // A failed query counts as nothing pending.
        return GetStreamInfo<uint64_t>(STREAM_INFO_NUM_PENDING).value_or(0) > 0;
    }
    // By the standard STREAM_INFO_NUM_QUEUED leaves out the buffer that is being filled, so the pending ones are those
    // that the producer holds less those that wait for delivery. They are counted first: one that the image waiter
    // takes meanwhile can only make the answer err towards pending.
    const size_t out = QueuedCount();
    // With 5 requests out and 2 awaiting delivery, some are pending; with 2 and 2, none are. If
    // the query fails, any request that is out counts as pending.
    return out > 0 && out > GetStreamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY).value_or(0);
}

size_t StreamChannelData::QueuedCount() const {
    const std::lock_guard lock(m_lock);
    return m_queued.size();
}

std::optional<size_t> StreamChannelData::QueryPayloadSize() const {
    // Gives nothing when the stream does not define the payload size, as read once in Create();
    // the caller then needs another source.
    return m_definesPayloadSize ? GetStreamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE) : std::nullopt;
}

void StreamChannelData::CreateStreamList(ComponentRef parent, ComponentRef handlerList) {
    // The module is built on the current handle, so the stream should be open. Index 0 gives the
    // name "Stream0".
    m_pModule = CreateFeaturesFromXML(
        m_logger, m_hDataStream,
        {.handlerList = handlerList, .parent = parent, .name = "Stream" + std::to_string(m_index)});
}

void StreamChannelData::InvalidateStreamNodes() {
    if (m_pModule) {
        m_pModule->Adapter().NodeMap().InvalidateNodes();
    }
}

void StreamChannelData::ThreadImageWaiter() {
    while (m_imageWaiter.IsRunning()) {
        // False also covers timeouts and a kill; the loop condition then decides whether to go on.
        if (!m_newBufferEvent->Wait()) {
            continue;
        }
        BUFFER_HANDLE hBuffer = nullptr;  // the first member of the event's data
        const std::span<const uint8_t> data = m_newBufferEvent->Data();
        // The copy is limited to the bytes received, and any part of the handle not covered stays
        // zero.
        std::memcpy(&hBuffer, data.data(), std::min(data.size(), sizeof hBuffer));
        if (Request* pRequest = TakeQueued(hBuffer)) {
            // TakeQueued() has released the lock by now. The stream handle can be read without it,
            // as it is set before this thread starts and cleared after it has ended.
            m_deliver(*pRequest, m_hDataStream);
        } else {
            m_logger.logError("%s: ERROR! Invalid CProcHead pointer.\n", "kq::StreamChannelData::ThreadImageWaiter");
        }
    }
}

StreamChannelData::Request* StreamChannelData::TakeQueued(BUFFER_HANDLE hBuffer) {
    const std::lock_guard lock(m_lock);
    const auto found =
        std::ranges::find(m_queued, hBuffer, [](const Request* pRequest) { return pRequest->announcement.hBuffer; });
    if (found == m_queued.end()) {
        return nullptr;
    }
    Request* pRequest = *found;
    // Finding and removing happen under one lock, so a request taken here cannot be delivered a
    // second time by Destroy().
    m_queued.erase(found);
    return pRequest;
}

}  // namespace kq
