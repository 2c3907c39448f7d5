// CGigEFunc: from a delivered buffer to the request's image and result.

#include <algorithm>

#include "foundation/ScopeExit.h"
#include "genicam/GenICamHelpers.h"
#include "gige/Failures.h"
#include "gige/GigEFunc.h"
#include "gige/GigEPixelFormats.h"
#include "gige/stream/BufferInfo.h"

namespace kq {
namespace {

constexpr const char* kPostProcess = "kq::CGigEFunc::ThreadPostProcessBuffer";

// The order of the checks is a ranking: a buffer that is both corrupt and incomplete counts as
// corrupt. Missing packets alone are enough for FrameIncomplete, even if the buffer is not flagged
// as incomplete.
TRequestResult ResultOf(const BufferPODInfo& buffer) {
    if (buffer.corrupt) {
        return TRequestResult::FrameCorrupt;
    }
    if (buffer.timedOut) {
        return TRequestResult::Timeout;
    }
    if (buffer.aborted) {
        return TRequestResult::Aborted;
    }
    return buffer.incomplete || buffer.packetsMissing > 0 ? TRequestResult::FrameIncomplete : TRequestResult::OK;
}

// Three missing packets of 1000 bytes in an image of 60000 bytes give 5.0. A size of 0 is taken as
// 1 to avoid the division by zero, and the cap holds when the lost packets add up to more than the
// image.
double MissingPercent(const BufferPODInfo& buffer, size_t dataSize) {
    const double missing = static_cast<double>(buffer.packetsMissing) * static_cast<double>(buffer.bytesPerPacket);
    return std::min(missing * 100.0 / static_cast<double>(std::max<size_t>(dataSize, 1)), 100.0);
}

// 2500 ticks at 125 ticks per microsecond give 20. The comparison comes before the cast because
// converting a double beyond the range of int64_t is undefined; such values, and NaN, end as
// INT64_MAX.
int64_t ToMicroseconds(uint64_t ticks, double ticksPerMicrosecond) {
    const double microseconds = static_cast<double>(ticks) / ticksPerMicrosecond;
    return microseconds < static_cast<double>(INT64_MAX) ? static_cast<int64_t>(microseconds) : INT64_MAX;
}

// An unreadable node leaves the value as it was, so what the caller already knows stands.
void ReadIfReadable(const GenApi::CIntegerPtr& pNode, uint64_t& value) {
    if (GenApi::IsReadable(pNode)) {
        value = static_cast<uint64_t>(pNode->GetValue());
    }
}

}  // namespace

/// The description is fetched here, so that the stream can be closed without waiting for the chain.
void CGigEFunc::EnqueueDeliveredBuffer(Request& request, GenTL::DS_HANDLE hStream) {
    if (hStream != nullptr) {
        request.delivery = GetBufferInfo(hStream, request.announcement.hBuffer, m_standardFeatures, Logger());
    } else {
        // Without a stream there is no description to fetch. The user pointer is set because
        // FinishImage answers InternalError for a null one, and this request would then not come
        // back as Aborted.
        request.delivery = {.aborted = true, .userPointer = &request};
    }
    // Last, because the post-processing thread may read the description as soon as the request is
    // in the queue.
    m_deliveredRequests.Push(&request);
}

void CGigEFunc::ThreadPostProcessBuffer() {
    constexpr uint32_t kIdleStep_ms = 150;
    GenApi::CChunkAdapterGEV chunks(&NodeMap());
    int64_t idle_ms = 0;
    uint32_t frameNumber = 0;
    while (m_postProcessThread.IsRunning()) {
        Request* pRequest = nullptr;
        // An aborted wait goes straight back to the loop's condition, without counting as idle
        // time.
        if (m_deliveredRequests.Pop(kIdleStep_ms, pRequest) == PopResult::Aborted) {
            continue;
        }
        // Three waits in a row without a buffer give 450; the next buffer sets it back to 0.
        idle_ms = pRequest != nullptr ? 0 : idle_ms + kIdleStep_ms;
        try {
            CheckAcquisitionIdleTime(idle_ms);
        } catch (...) {
            // An exception must not leave the loop, or the requests delivered later would never be
            // finished.
            LogCurrentFailure(Logger(), kPostProcess);
        }
        if (pRequest == nullptr) {
            continue;
        }
        // Counts failed and aborted requests too, since this comes before their result is known.
        CountFrame();
        const TRequestResult result = FinishImage(*pRequest, chunks, static_cast<int32_t>(++frameNumber));
        // These three results still come with an image worth processing; the others end the
        // request here.
        if (result == TRequestResult::OK || result == TRequestResult::FrameIncomplete ||
            result == TRequestResult::InconsistentBufferContent) {
            pRequest->SetResult(result);
            PassDownChain(*pRequest);
        } else {
            FailRequest(*pRequest, result);
        }
    }
}

/// The transport layer's parameters are free again after the last frame of a counted acquisition.
void CGigEFunc::CountFrame() try {
    // Read without the lock, so that a continuous stream never waits here for a thread that holds
    // it.
    if (m_framesToAcquire == kUnlimitedFrames) {
        return;
    }
    const CLockScope lock(m_lock);
    // With 5 frames to acquire, the fifth count releases the parameters, provided the acquisition
    // still runs. A single frame never sets m_acquisitionRunning, so there the lock state itself
    // is asked. ReleaseTLParams takes the object lock again, which therefore has to be recursive.
    const bool wasLast = ++m_framesCounted == m_framesToAcquire && m_acquisitionRunning;
    if (m_framesToAcquire == 1 ? IsTLParamsLocked() : wasLast) {
        ReleaseTLParams(kPostProcess);
    }
} catch (...) {
    LogCurrentFailure(Logger(), kPostProcess);
}

// Whatever is thrown becomes InternalError, so the thread always has a result with which to return
// the request. The frame's numbers are noted before the first check, so failed requests carry them
// too.
TRequestResult CGigEFunc::FinishImage(Request& request, GenApi::CChunkAdapterGEV& chunks, int32_t frameNumber) try {
    const BufferPODInfo& buffer = request.delivery;
    request.frame.frameNumber = frameNumber;
    request.frame.frameId = static_cast<int32_t>(buffer.frameId);
    request.frame.timeStampUs = ToMicroseconds(buffer.timestamp, m_ticksPerMicrosecond);
    request.frame.retransmitCount = static_cast<int64_t>(buffer.retransmitsIssued);
    request.packetsRecovered = static_cast<int64_t>(buffer.packetsRecovered);
    if (request.currentLayout == nullptr || request.currentLayout->GetData() == nullptr) {
        Logger().logError("%s: Driver BUG!!! Invalid image layout pointer detected at procHead %p!.\n", kPostProcess,
                          static_cast<void*>(&request));
        Driver().DumpProcHeads();
        return TRequestResult::InternalError;
    }
    if (buffer.userPointer == nullptr) {
        return TRequestResult::InternalError;
    }

    CImageLayout2D& layout = *request.currentLayout;
    TRequestResult result = ResultOf(buffer);
    if (buffer.payloadType == GenTL::PAYLOAD_TYPE_CHUNK_DATA) {
        // DecodeChunks stands first in the condition so that it runs whatever the result is. Its
        // failure replaces only OK; an incomplete frame stays FrameIncomplete.
        if (!DecodeChunks(request, chunks) && result == TRequestResult::OK) {
            result = TRequestResult::InconsistentBufferContent;
        }
    } else if (buffer.payloadType == GenTL::PAYLOAD_TYPE_IMAGE && !buffer.aborted) {
        FitImagePayload(layout, buffer, request.Number(), Logger());
    }
    if (buffer.pixelFormat != 0) {  // a frame whose leader was lost keeps the mosaic that the request expected
        // Has to follow DecodeChunks, which may have replaced the pixel format with that of the
        // chunks.
        SetBufferBayerAttribute(request, static_cast<uint32_t>(buffer.pixelFormat), Logger());
    }
    layout.SetAttribute(ilaOffsetX, static_cast<int32_t>(buffer.offsetX));
    layout.SetAttribute(ilaOffsetY, static_cast<int32_t>(buffer.offsetY));

    if (result == TRequestResult::FrameIncomplete) {
        // Measured against the layout as fitted above, not as it was when the buffer was queued.
        request.frame.missingDataPercent = MissingPercent(buffer, layout.GetDataSize());
    }
    if (!buffer.corrupt && !buffer.timedOut && !buffer.aborted) {
        TakeOverCameraPacking(layout);
        OnImageCaptured(request);
    }
    return result;
} catch (...) {
    LogCurrentFailure(Logger(), kPostProcess);
    return TRequestResult::InternalError;
}

bool CGigEFunc::DecodeChunks(Request& request, GenApi::CChunkAdapterGEV& chunks) {
    CImageLayout2D& layout = *request.currentLayout;
    const size_t dataSize = layout.GetDataSize();
    const size_t delivered = request.delivery.size;
    // Bounds the adapter by both the layout's memory and what arrived: 1000 bytes with 800
    // delivered give 800.
    const size_t used = std::min(dataSize, delivered);
    if (used == 0) {
        if (ResultOf(request.delivery) == TRequestResult::OK) {
            // A good frame without data becomes an empty image; after any other result the layout
            // is left alone. True keeps the caller from reporting inconsistent content.
            layout.Allocate(ibpfMono8, 0, 0);
        }
        return true;
    }

    // Runs on every way out, so the chunk nodes do not go on pointing into an image that leaves
    // this thread.
    const ScopeExit detach([&] { chunks.DetachBuffer(); });
    try {
        chunks.AttachBuffer(layout.GetData(), static_cast<int64_t>(used));
        ReadChunkFeatures(request);
        ResizeImageLayout(request);
        return true;
    } catch (const Ekq& exception) {
        Logger().logError("%s: %s(%d) while decoding chunk data(%zu %zu %zu).\n", kPostProcess, exception.what(),
                          exception.Code(), used, dataSize, delivered);
        // The driver's own errors end the decoding here; only a GenICam exception goes on to the
        // second attempt below.
        return false;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kPostProcess, Logger());
        Logger().logError("%s: Used buffer sizes: %zu %zu %zu.\n", kPostProcess, used, dataSize, delivered);
    }
    // The image may be usable although its chunks are not, so the layout is fitted once more,
    // starting from the camera's present pixel format. The answer stays false even if this
    // succeeds.
    try {
        request.delivery.pixelFormat = static_cast<uint64_t>(m_standardFeatures.pixelFormat->GetIntValue());
        ResizeImageLayout(request);
    } catch (...) {
        LogCurrentFailure(Logger(), kPostProcess);
    }
    return false;
}

void CGigEFunc::ReadChunkFeatures(Request& request) {
    if (const ComponentRef list = request.InfoList().ChildAt(RequestInfoEntry::ChunkData); list && list.IsList()) {
        Adapter().UpdateUnrolledFeatureTree(list.SetVisible(true).FirstChild());
    }
    if (GenApi::IsReadable(m_chunkFeatures.videoChannel)) {
        request.SetVideoChannel(static_cast<int32_t>(m_chunkFeatures.videoChannel->GetValue()));
    }
    if (!GenApi::IsReadable(m_chunkFeatures.pixelFormat)) {
        // ResizeImageLayout takes the format from its chunk when there is one, so the camera's is
        // needed only here.
        request.delivery.pixelFormat = static_cast<uint64_t>(m_standardFeatures.pixelFormat->GetIntValue());
    }
}

/// What the chunks say about the image holds over the producer's description, and is noted there.
void CGigEFunc::ResizeImageLayout(Request& request) {
    BufferPODInfo& buffer = request.delivery;
    CImageLayout2D& layout = *request.currentLayout;
    // The leader of a plain chunk payload describes no image, and the chunks for its extent may be switched off.
    if (buffer.width == 0 && buffer.height == 0 &&
        buffer.size >= CImageLayout2D::GetReservedSize(layout.GetFormat(), layout.GetWidth(), layout.GetHeight())) {
        // A payload too short for the expected image keeps the extent 0 unless the chunks below
        // supply it.
        buffer.width = static_cast<uint64_t>(layout.GetWidth());
        buffer.height = static_cast<uint64_t>(layout.GetHeight());
    }
    if (GenApi::IsReadable(m_chunkFeatures.pixelFormat)) {
        buffer.pixelFormat = static_cast<uint64_t>(m_chunkFeatures.pixelFormat->GetIntValue());
    }
    // After the assumed extent, so that chunks override it: with 640 x 480 assumed and only a
    // width chunk of 600, the result is 600 x 480.
    ReadIfReadable(m_chunkFeatures.width, buffer.width);
    ReadIfReadable(m_chunkFeatures.height, buffer.height);
    ReadIfReadable(m_chunkFeatures.offsetX, buffer.offsetX);
    ReadIfReadable(m_chunkFeatures.offsetY, buffer.offsetY);
    FitChunkPayload(layout, buffer, Logger());
}

}  // namespace kq
