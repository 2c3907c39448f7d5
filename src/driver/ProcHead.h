#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "chain/ImageBuffer.h"
#include "chain/image/BufferInstaller.h"
#include "foundation/ComponentRef.h"
#include "foundation/Sync.h"
#include "foundation/Timer.h"

namespace kq {

class CDriver;

enum class TRequestState { Idle, Waiting, Capturing, Ready, BeingConfigured };

enum class TRequestControlMode { Manual, Live, Counting, Trial, UpdateBufferLayout };

enum class TRequestResult : int32_t {
    OK = 0,
    Timeout = 1,
    Error = 2,
    Aborted = 3,
    FrameIncomplete = 4,
    DeviceAccessLost = 5,
    InconsistentBufferContent = 6,
    FrameCorrupt = 7,
    InternalError = INT32_MIN,
    NoBufferAvailable = INT32_MIN + 1,
    NotEnoughMemory = INT32_MIN + 2,
    CameraNotSupported = INT32_MIN + 5,
};

/// What the device found out about an image.
struct FrameInfo {
    int32_t frameId = 0;
    int32_t frameNumber = -1;
    int32_t exposeTimeUs = 0;
    int32_t exposeStartUs = 0;
    int64_t timeStampUs = 0;  ///< 0 when the device has no clock
    double gainDb = 0.0;
    double missingDataPercent = 0.0;
    int64_t retransmitCount = 0;
};

/// The durations are in seconds, and go into the statistics.
struct RequestTiming {
    CTimer captureTimer;
    CTimer imageProcTimer;
    CTimer formatConvertTimer;
    double queueTime = 0.0;
    double captureTime = 0.0;
    double imageProcTime = 0.0;
    double formatConvertTime = 0.0;
};

/// Prepare() narrows the accepted formats from the tail of the chain to its head, and settles the current format on the
/// way back.
struct FormatNegotiation {
    std::vector<TBufferPixelFormat> accepted;    ///< what the elements further down can take, best first
    TBufferPixelFormat current = ibpfMono8;      ///< in which the image leaves the element that was prepared last
    TBufferPixelFormat destination = ibpfMono8;  ///< what the client wants; ibpfAuto or ibpfRaw when it does not care
};

struct ScalerPlan {
    int32_t mode = 0;
    bool decided = false;  ///< a step has taken on the scaling of this image
    int32_t width = 0;
    int32_t height = 0;
};

enum class LUTImplementation : int32_t { Hardware, Software };

/// What the lookup-table step leaves for its filter, or for a camera with a table of its own.
struct LUTHandOver {
    static constexpr size_t kTableCount = 4;
    /// The values of LUT-0 to LUT-3, then their levels.
    using Tables = std::array<std::vector<int32_t>, 2 * kTableCount>;

    bool enabled = false;
    LUTImplementation implementation = LUTImplementation::Software;
    std::shared_ptr<const Tables> tables;  ///< shared by the requests of one setting until it changes
};

/// One image request: its list in "Requests", and everything that travels with an image through the chain.
///
/// One thread owns a request at a time: the client's from locking it until it is queued, then the worker thread and the
/// device's threads, then the client's again. The queues order these hand-overs, so only the state has a lock.
class CProcHead : public CRequestMemory {
public:
    CProcHead(ComponentRef list, CDriver& driver);
    CProcHead(const CProcHead&) = delete;
    CProcHead& operator=(const CProcHead&) = delete;
    virtual ~CProcHead() = default;

    /// Publishes `frame` in the request's "Info" list.
    virtual void UpdateRequestInfo();

    /// Names the request to clients, and selects each chain element's data.
    int Number() const { return requestNumber; }
    ComponentRef List() const { return m_list; }
    ComponentRef InfoList() const { return m_info; }
    CImageBuffer& Image() { return m_image; }

    /// Writes the state when it is the expected one, or when forced to. True when it was the expected one.
    bool SetState(TRequestState state, TRequestState expected, bool force);
    TRequestState GetState() const;

    /// The result that the request will come back with; OK after each preparation.
    void SetResult(TRequestResult result) { m_result = result; }
    TRequestResult GetResult() const { return m_result; }
    void PublishResult();

    /// Takes mode, setting and result queue from a request control and clears what the last image left.
    void PrepareFromRequestControl(ComponentRef control);
    TRequestControlMode GetRequestMode() const { return m_mode; }
    int ResultQueue() const { return m_resultQueue; }
    /// The first entry of the setting; the others are reached with EntryAt().
    ComponentRef Setting() const { return m_setting; }
    /// Whether the setting is another one, or has changed, since this request was last prepared with success.
    bool SettingChanged() const { return m_settingChanged; }
    /// Makes the next preparation count as a change.
    void ForgetSetting() { m_settingStamp.reset(); }

    /// Keeps only those accepted formats that are among `supported`, in their order.
    void RestrictAcceptedFormats(std::span<const TBufferPixelFormat> supported);
    bool AcceptsYUV422Packed() const;

    void DumpToLogFile() const;

    int id = 0;  ///< counts the requests in the order in which they were queued
    CImageLayout2D* currentLayout =
        nullptr;                      ///< the image at this point of the chain; null until the device installs it
    CImageLayout2D processingLayout;  ///< takes the final image out of ring-pool memory
    bool processingOnly = false;      ///< comes back without counting as a capture
    bool passedChain = false;         ///< has reached the final element
    FrameInfo frame;
    RequestTiming timing;
    FormatNegotiation formats;
    ScalerPlan scaler;
    LUTHandOver lut;

private:
    void UpdateInfoVisibility() const;

    CDriver& m_driver;
    const ComponentRef m_list;
    const ComponentRef m_stateProperty;
    const ComponentRef m_resultProperty;
    const ComponentRef m_info;
    const ComponentRef m_firstInfo;
    CImageBuffer m_image;

    mutable CCriticalSection m_stateLock;  // guards m_state and its property
    TRequestState m_state = TRequestState::Idle;

    TRequestResult m_result = TRequestResult::OK;
    TRequestControlMode m_mode = TRequestControlMode::Manual;
    int m_resultQueue = 0;
    ComponentRef m_setting;
    std::optional<int64_t> m_settingStamp;
    std::optional<int64_t> m_infoStamp;
    bool m_settingChanged = true;
};

}  // namespace kq
