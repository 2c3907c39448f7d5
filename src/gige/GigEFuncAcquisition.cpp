// CGigEFunc: a request's way into its data stream, and starting and stopping the acquisition.

#include <algorithm>

#include "foundation/ScopeExit.h"
#include "gige/Failures.h"
#include "gige/GigEFunc.h"
#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

constexpr const char* kStart = "kq::CGigEFunc::StartAcquisition";

/// Only a stop that the program asked for lets the frame that is arriving finish, as the standard's default stop does.
/// Every other one takes it back at once, so that nothing waits for a camera that is slow or hangs in a frame.
struct StopRule {
    StopCause cause;
    GenTL::ACQ_STOP_FLAGS flags;
    bool unlocksTLParams;
};

constexpr StopRule kStopRules[] = {
    {StopCause::Program, GenTL::ACQ_STOP_FLAGS_DEFAULT, true},
    {StopCause::Idle, GenTL::ACQ_STOP_FLAGS_KILL, true},            // only once nothing is pending
    {StopCause::SettingChange, GenTL::ACQ_STOP_FLAGS_KILL, false},  // the request that follows starts it again
    {StopCause::Reset, GenTL::ACQ_STOP_FLAGS_KILL, true},
    {StopCause::Close, GenTL::ACQ_STOP_FLAGS_KILL, true},
};

const StopRule& RuleFor(StopCause cause) {
    return *std::ranges::find(kStopRules, cause, &StopRule::cause);
}

}  // namespace

int CGigEFunc::Prepare(CProcHead& procHead) {
    Request& request = Request::Of(procHead);
    if (!std::exchange(request.inPreparation, true)) {
        m_preparations.Begin();
    }
    request.settingsUnreadable = false;
    request.packetsRecovered = 0;
    if (request.SettingChanged()) {
        try {
            ReadRequestSettings(request);
        } catch (const ETransportLayer&) {
            // It comes back with an error like any other request for a lost camera, so a client's loop keeps turning.
            LogCurrentFailure(Logger(), "kq::CGigEFunc::Prepare");
            request.settingsUnreadable = true;
            request.ForgetSetting();
        }
    }
    request.formats.current = request.settingsUnreadable ? ibpfMono8 : DataOf(request).settings.pixelFormat;
    request.timing.captureTimer.Restart();
    return errNone;
}

void CGigEFunc::OnRequestLost(CProcHead& request) {
    if (std::exchange(Request::Of(request).inPreparation, false)) {
        m_preparations.End();
    }
}

void CGigEFunc::OnRequestUnlocked(CProcHead& procHead) {
    if (Request& request = Request::Of(procHead); request.announcement.isUserBuffer) {
        StreamChannelData::RevokeCaptureBuffer(request);
    }
}

void CGigEFunc::OnRequestDeleted(CProcHead& request) {
    StreamChannelData::RevokeCaptureBuffer(Request::Of(request));
    CGigEFuncBase::OnRequestDeleted(request);
}

void CGigEFunc::QueueRequest(CData& data, CProcHead& procHead) {
    Request& request = Request::Of(procHead);
    const ScopeExit endPreparation([this, counted = std::exchange(request.inPreparation, false)] {
        if (counted) {
            m_preparations.End();
        }
    });
    request.timing.queueTime = request.timing.captureTimer.Restart();
    const bool isTrial = request.GetRequestMode() == TRequestControlMode::Trial;

    std::unique_lock lock(m_lock);
    if (request.settingsUnreadable || !(isTrial ? PrepareBuffer(request, data) : QueueBuffer(request, data))) {
        FailRequest(request, TRequestResult::InternalError);
    } else if (isTrial) {
        lock.unlock();
        PassDownChain(request);
    } else if (!m_userControlledStartStop) {
        StartAcquisition();
    }
}

StreamChannelData& CGigEFunc::StreamOf(const CData& data) const {
    if (data.sensorHead < 0 || data.sensorHead >= std::ssize(m_streams)) {
        throw EInternalError(FormatString("The device has no data stream %d", data.sensorHead));
    }
    return *m_streams[static_cast<size_t>(data.sensorHead)];
}

/// With the object lock held. False when the request is still the caller's.
bool CGigEFunc::QueueBuffer(Request& request, CData& data) try {
    StreamChannelData& stream = StreamOf(data);
    return stream.IsOpen() && PrepareBuffer(request, data) &&
           stream.AnnounceAndQueueBuffer(request, static_cast<uint32_t>(data.settings.imageRequestTimeout_ms)) ==
               GenTL::GC_ERR_SUCCESS;
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CGigEFunc::QueueRequest");
    return false;
}

/// With the object lock held. The driver's memory stays with the request, so that it is announced only once.
bool CGigEFunc::PrepareBuffer(Request& request, CData& data) try {
    const SensorSettingsBlock& settings = data.settings;
    Installation image{settings.pixelFormat, std::min(settings.aoiWidth, data.grantedWidth),
                       std::min(settings.aoiHeight, data.grantedHeight), false};
    image.dataSize = std::max(CImageLayout2D::GetReservedSize(image.format, image.width, image.height),
                              GetStreamPayloadSize(StreamOf(data), request.SettingChanged()));
    CImageLayout2D* pLayout = &data.captureLayout;
    Driver().InstallUserBuffer(request, pLayout, image);
    request.currentLayout = pLayout;
    pLayout->SetAttributes({});
    SetBufferBayerAttribute(request, ImageBufferPixelFormatToGigEPixelFormat(image.format, settings.bayerParity),
                            Logger());
    return true;
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CGigEFunc::PrepareBuffer");
    return false;
}

/// Many cameras do not let PayloadSize be cached, and a steady stream must not cost a round trip for each image.
size_t CGigEFunc::GetStreamPayloadSize(StreamChannelData& stream, bool mayHaveChanged) const {
    if (stream.knownPayloadSize && !mayHaveChanged) {
        return *stream.knownPayloadSize;
    }
    const std::optional<size_t> ofStream = stream.QueryPayloadSize();
    const size_t size = ofStream ? *ofStream : static_cast<size_t>(m_standardFeatures.payloadSize->GetValue());
    if (size > CImageLayout2D::kMaxDataSize) {
        throw EMaxBufferSizeExceeded(FormatString("A payload of %zu bytes is too large", size));
    }
    if (m_acquisitionRunning) {
        stream.knownPayloadSize = size;
    }
    return size;
}

int64_t CGigEFunc::FramesToAcquire() const {
    const int64_t mode = m_standardFeatures.acquisitionMode->GetIntValue();
    if (mode == m_standardFeatures.continuous->GetValue()) {
        return kUnlimitedFrames;
    }
    if (!m_pMultiFrame || mode != m_pMultiFrame->GetValue()) {
        return 1;
    }
    int64_t count = 0;
    const bool isKnown = GenApi::IsReadable(m_pAcquisitionFrameCount) &&
                         !__builtin_mul_overflow(m_pAcquisitionFrameCount->GetValue(), std::ssize(m_streams), &count);
    return isKnown ? count : kUnlimitedFrames;
}

/// Where a failure is only worth a log line.
void CGigEFunc::ReleaseTLParams(const char* function) try {
    const CLockScope lock(m_lock);
    LockTLParams(false);
} catch (...) {
    LogCurrentFailure(Logger(), function, {"Failed to modify 'TLParamsLocked'(", ")."});
}

int CGigEFunc::StartAcquisition() try {
    const CLockScope lock(m_lock);
    if (m_acquisitionRunning) {
        return errNone;
    }
    m_framesCounted = 0;
    const int64_t frameCount = m_framesToAcquire = FramesToAcquire();
    // No stop follows a failed start, and the cause may be one of the locked parameters.
    ScopeExit unlock([this] { ReleaseTLParams(kStart); });
    const GenApi::CCommandPtr& pStart = m_standardFeatures.acquisitionStart;
    if (frameCount != 1 || !GenApi::IsWritable(pStart)) {
        LockTLParams(true);
    }
    for (const auto& stream : m_streams) {
        stream->Start(frameCount);
    }
    if (GenApi::IsWritable(pStart)) {
        pStart->Execute();
    }
    unlock.Dismiss();
    m_acquisitionRunning = frameCount != 1;  // so each single frame is started by its own request
    return errNone;
} catch (...) {
    return LogCurrentFailure(Logger(), kStart, {"Failed to start the acquisition (", ")."});
}

int CGigEFunc::StopAcquisition(StopCause cause) {
    const StopRule& rule = RuleFor(cause);
    const auto attempt = [this](const auto& step) -> int {
        try {
            step();
            return errNone;
        } catch (...) {
            return LogCurrentFailure(Logger(), "kq::CGigEFunc::StopAcquisition",
                                     {"Failed to stop the acquisition (", ")."});
        }
    };
    const CLockScope lock(m_lock);
    for (const auto& stream : m_streams) {
        stream->Stop(rule.flags);
        stream->Flush();
        stream->knownPayloadSize.reset();
    }
    if (!m_acquisitionRunning.exchange(false)) {
        return errNone;
    }
    attempt([this] {
        if (GenApi::IsWritable(m_standardFeatures.acquisitionStop)) {
            m_standardFeatures.acquisitionStop->Execute();
        }
    });
    return rule.unlocksTLParams ? attempt([this] { LockTLParams(false); }) : errNone;
}

/// The streams are started again for as many frames as the program's acquisition was, and the camera is left alone.
void CGigEFunc::TakeBuffersBack() {
    const CLockScope lock(m_lock);
    for (const auto& stream : m_streams) {
        stream->Stop(RuleFor(StopCause::Reset).flags);
        stream->Flush();
        if (m_acquisitionRunning && stream->IsOpen()) {
            stream->Start(m_framesToAcquire);
        }
    }
}

bool CGigEFunc::HasPendingBuffers() const {
    const CLockScope lock(m_lock);
    return std::ranges::any_of(m_streams, [](const auto& stream) { return stream->HasPendingBuffers(); });
}

int CGigEFunc::WaitForQueuedBuffer() {
    constexpr std::chrono::seconds kPatience{10};
    const auto mark = m_preparations.MarkIfAny();  // first, or a request could pass between the two looks
    const bool isQueued = HasPendingBuffers() || (mark && m_preparations.WaitForProgress(*mark, kPatience));
    return isQueued ? errNone : errNoPendingBuffer;
}

}  // namespace kq
