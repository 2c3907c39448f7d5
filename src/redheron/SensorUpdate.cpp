// CRedHERONFunc: the sensor-update thread, which brings the camera to each request's settings.

#include "foundation/ScopeExit.h"
#include "gige/Failures.h"
#include "redheron/RedHERONFunc.h"

namespace kq {
namespace {

using Block = SensorSettingsBlock;

bool NeedsWrite(const GenApi::CIntegerPtr& node, int64_t value) {
    return GenApi::IsWritable(node) && node->GetValue() != value;
}

void WriteIfDifferent(const GenApi::CIntegerPtr& node, int64_t value) {
    if (NeedsWrite(node, value)) {
        node->SetValue(value);
    }
}

}  // namespace

int CRedHERONFunc::Execute(CProcHead& request) {
    const std::lock_guard lock(m_outstandingLock);
    m_outstanding += m_requests.Push(&request) ? 1 : 0;
    return errNone;
}

void CRedHERONFunc::Cleanup() {
    ++m_cancellers;
    m_requests.Terminate();
    m_sensorEvent.Set();
    m_sensorUpdateThread.End();
    CGigEFunc::Cleanup();
}

void CRedHERONFunc::WakeUpWaitingThreads() {
    WakeQueuedBufferWaiters();
    // The buffers that the thread may be waiting for come back only after this call.
    ++m_cancellers;
    m_sensorEvent.Set();
    std::unique_lock lock(m_outstandingLock);
    m_drained.wait(lock, [this] { return m_outstanding == 0; });
    --m_cancellers;
}

void CRedHERONFunc::CheckAcquisitionIdleTime(int64_t& idle_ms) {
    if (m_waitsForBuffers) {
        m_sensorEvent.Set();
    } else if (idle_ms >= AcquisitionIdleTimeMax_ms()) {
        const CLockScope lock(ObjectLock());
        if (IsAcquisitionRunning() && !HasPendingBuffers()) {
            StopAcquisition(StopCause::Idle);
        }
    }
    if (idle_ms > AcquisitionIdleTimeMax_ms()) {
        idle_ms = 0;
    }
}

void CRedHERONFunc::ResetRequestData() {
    const CLockScope lock(m_requestDataLock);
    std::ranges::fill(m_snapshots, std::nullopt);
}

void CRedHERONFunc::SensorUpdateThread() {
    for (CProcHead* pRequest = nullptr; m_requests.Pop(kInfinite, pRequest) == PopResult::Item;) {
        Serve(*pRequest);
        const std::lock_guard lock(m_outstandingLock);
        if (--m_outstanding == 0) {
            m_drained.notify_all();
        }
    }
}

void CRedHERONFunc::Serve(CProcHead& request) {
    CData* pData = nullptr;
    try {
        pData = &DataOf(request);
        if (m_cancellers > 0 || !BringCameraTo(*pData, request)) {
            FailRequest(request, TRequestResult::Aborted);
            return;
        }
        NoteGrantedSize(*pData);
    } catch (...) {
        LogCurrentFailure(Logger(), "kq::CRedHERONFunc::SensorUpdateThread");
        FailRequest(request, TRequestResult::InternalError);
        return;
    }
    QueueRequest(*pData, request);
}

/// False when the request was cancelled meanwhile.
bool CRedHERONFunc::BringCameraTo(CData& data, CProcHead& request) {
    auto& ownRequest = ProcHeadRedHERONRemoteDriver::Of(request);
    if (ownRequest.settingsUnreadable) {
        return true;  // QueueRequest() hands it back
    }
    if (data.autoControl.mode != AutoControlMode::DeviceSpecific) {
        if (data.autoControl.on.gain) {
            data.settings.gain_dB.fill(ControlledGain());
        }
        if (data.autoControl.on.expose) {
            data.expose_us = ControlledExposure();
        }
    }
    request.frame.gainDb = data.settings.gain_dB.front();
    request.frame.exposeTimeUs = data.expose_us;
    ownRequest.SetVideoChannel(data.sensorHead);

    if (!NeedsUpdate(data, request)) {
        return StandardFeatures().acquisitionMode->GetIntValue() != m_pSingleFrame->GetValue() ||
               WaitForPendingBuffers();
    }
    if (IsLocalApplicationConnected()) {
        return true;
    }
    if (!WaitForPendingBuffers()) {
        return false;
    }
    if (IsAcquisitionRunning()) {
        StopAcquisition(StopCause::SettingChange);
    }
    if (!UpdateSensor(data, request)) {
        ShowCameraValues(request);
    }
    return true;
}

bool CRedHERONFunc::NeedsUpdate(const CData& data, const CProcHead& request) {
    const CLockScope lock(m_requestDataLock);
    const SettingChanges changes(data, m_snapshots.at(data.sensorHead));
    return changes.InBlock() || changes.InExposeMode() || (data.exposeMode == cemStandard && changes.InExposure()) ||
           !IsSettingEqualCustom(data, changes, request);
}

/// An image that comes as chunks may not tell its size.
void CRedHERONFunc::NoteGrantedSize(CData& data) {
    const CLockScope lock(m_requestDataLock);
    const std::optional<SensorSnapshot>& snapshot = m_snapshots.at(data.sensorHead);
    const bool isApplied = snapshot && snapshot->settings == data.settings;
    data.grantedWidth = isApplied ? snapshot->width : INT32_MAX;
    data.grantedHeight = isApplied ? snapshot->height : INT32_MAX;
}

bool CRedHERONFunc::WaitForPendingBuffers() {
    m_waitsForBuffers = true;
    const ScopeExit done([this] { m_waitsForBuffers = false; });
    while (m_cancellers == 0 && HasPendingBuffers()) {
        m_sensorEvent.WaitFor(kInfinite);
    }
    return m_cancellers == 0;
}

/// A failure is only logged and answered: the request gets its image all the same, and the next one tries again.
bool CRedHERONFunc::UpdateSensor(const CData& data, const CProcHead& request) try {
    const CLockScope lock(m_requestDataLock);
    std::optional<SensorSnapshot>& snapshot = m_snapshots.at(data.sensorHead);
    const std::optional<SensorSnapshot> last = std::exchange(snapshot, std::nullopt);
    const SettingChanges changes(data, last);
    WriteSettings(data, changes);
    UpdateSensorCustom(data, changes, request);
    const int32_t earlierExposure = last ? last->expose_us : -1;
    snapshot = {.settings = data.settings,
                .autoControl = data.autoControl,
                .exposeMode = data.exposeMode,
                .expose_us = data.exposeMode == cemStandard ? data.expose_us : earlierExposure,
                .width = ToInt32(StandardFeatures().width->GetValue()),
                .height = ToInt32(StandardFeatures().height->GetValue())};
    return true;
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CRedHERONFunc::UpdateSensor");
    return false;
}

/// After a refusal the request tells the exposure and gain that the camera holds, not those that it was asked for.
void CRedHERONFunc::ShowCameraValues(CProcHead& request) try {
    const CLockScope lock(m_requestDataLock);
    if (GenApi::IsReadable(m_nodes.exposureTime)) {
        request.frame.exposeTimeUs = ToInt32(m_nodes.exposureTime->GetValue());
    }
    if (!m_gainSelectorValues.empty()) {
        SetIntegerNodeIfWritable(m_nodes.gainSelector, m_gainSelectorValues.front());
    }
    if (GenApi::IsReadable(m_nodes.gain)) {
        request.frame.gainDb = m_nodes.gain->GetValue();
    }
} catch (...) {
    LogCurrentFailure(Logger(), "kq::CRedHERONFunc::ShowCameraValues");
}

void CRedHERONFunc::WriteSettings(const CData& data, const SettingChanges& changes) const {
    const Block& settings = data.settings;
    Select(m_nodes.sensorSelector, data.sensorHead);
    SetIfWritable(m_nodes.sensorActive, true);
    if (changes.In(&Block::binningHorizontal)) {
        SetIfWritable(m_nodes.binningHorizontal, settings.binningHorizontal);
    }
    if (changes.In(&Block::binningVertical)) {
        SetIfWritable(m_nodes.binningVertical, settings.binningVertical);
    }
    WriteAreaOfInterest(settings);
    WriteGains(data, &changes);
    if (m_offsetScale && changes.In(&Block::offset_pc)) {
        WriteOffset(settings.offset_pc);
    }
    if (data.exposeMode == cemStandard && changes.InExposure()) {
        SetIfWritable(m_nodes.exposureTime, data.expose_us);
    }
    if (changes.In(&Block::testMode)) {
        SetIntegerNodeIfWritable(m_nodes.testImage, settings.testMode);
    }
    if (ChunkFeatures().IsChunkControlAvailable() && changes.In(&Block::enabledChunks)) {
        WriteChunks(settings);
    }
}

/// In an order in which the area never leaves the sensor.
void CRedHERONFunc::WriteAreaOfInterest(const Block& settings) const {
    const GigEStandardFeatures& size = StandardFeatures();
    const int64_t heightMax = m_nodes.heightMax ? m_nodes.heightMax->GetValue() : size.height->GetMax();
    const int64_t widthMax = m_nodes.widthMax ? m_nodes.widthMax->GetValue() : size.width->GetMax();
    if (NeedsWrite(m_nodes.offsetX, settings.aoiX)) {
        m_nodes.offsetX->SetValue(0);
    }
    if (NeedsWrite(m_nodes.offsetY, settings.aoiY)) {
        m_nodes.offsetY->SetValue(0);
    }
    WriteIfDifferent(size.height, std::min<int64_t>(settings.aoiHeight, heightMax - settings.aoiY));
    WriteIfDifferent(size.width, std::min<int64_t>(settings.aoiWidth, widthMax - settings.aoiX));
    WriteIfDifferent(m_nodes.offsetX, settings.aoiX);
    WriteIfDifferent(m_nodes.offsetY, settings.aoiY);
}

void CRedHERONFunc::WriteGains(const CData& data, const SettingChanges* changes) const {
    for (size_t index = 0; index < m_gainSelectorValues.size(); ++index) {
        SetIntegerNodeIfWritable(m_nodes.gainSelector, m_gainSelectorValues[index]);
        if (changes == nullptr || changes->InGain(index)) {
            SetIfWritable(m_nodes.gain, data.settings.gain_dB[index]);
        }
    }
}

void CRedHERONFunc::WriteOffset(double offset_pc) const {
    const double steps = (offset_pc - m_offsetScale->minimum_pc) * m_offsetScale->factor;
    if (GenApi::IsWritable(m_nodes.blackLevel)) {
        SetWithinLimits(m_nodes.blackLevel, m_nodes.blackLevel->GetMin() + steps);
    } else if (GenApi::IsWritable(m_nodes.blackLevelRaw)) {
        SetWithinLimits(m_nodes.blackLevelRaw, m_nodes.blackLevelRaw->GetMin() + ToInt32(steps));
    }
}

/// Chunks are switched off before any is switched on, so that the payload never outgrows both settings.
void CRedHERONFunc::WriteChunks(const Block& settings) const {
    const GigEChunkFeatures& chunks = ChunkFeatures();
    for (const bool enable : {false, true}) {
        for (const GenApi::IEnumEntry* pEntry : chunks.selectorEntries) {
            if (GenApi::IsReadable(pEntry) && settings.enabledChunks.contains(pEntry->GetValue()) == enable) {
                SetIntegerNodeIfWritable(chunks.selector, pEntry->GetValue());
                SetIfWritable(chunks.enable, enable);
            }
        }
    }
    SetIfWritable(chunks.modeActive, !settings.enabledChunks.empty());
}

}  // namespace kq
