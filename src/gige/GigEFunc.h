#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "codegen/CodeGenerator.h"
#include "driver/Driver.h"
#include "genapi/ChunkAdapterGEV.h"
#include "genicam/GenICamAdapterGEVDevice.h"
#include "genicam/GenTLPort.h"
#include "gige/GigEDevice.h"
#include "gige/GigEFeatures.h"
#include "gige/GigEFuncBase.h"
#include "gige/ProcHeadRedHERON.h"
#include "gige/stream/ErrorListener.h"
#include "gige/stream/PreparationCount.h"
#include "gige/stream/StreamChannelData.h"

namespace kq {

/// The positions in "System", after those of SystemEntry.
enum class GigESystemEntry {
    TransportLayer = 4,
    GenTL,
    FeaturePollingEnable,
    FeaturePollingInterval,
    MethodPollingInterval,
    MethodPollingMaxRetryCount,
    AcquisitionIdleTimeMax,
    CodeGeneration,
};

/// Where a device element's own list stands in "Info".
constexpr int kCameraInfoPosition = 8;

/// Why the acquisition stops, which decides what becomes of the frame that is arriving (kStopRules).
enum class StopCause {
    Program,        ///< the client's AcquisitionStop
    Idle,           ///< no buffer has come for a while, and none is pending
    SettingChange,  ///< the camera's settings change between two requests
    Reset,          ///< the driver drops its outstanding work
    Close,          ///< the camera is lost, or the driver is closed
};

/// The head of the chain for every GigE Vision camera: it opens the camera, builds its node map, carries requests
/// through the data streams, and follows the camera's events, its loss and its return.
///
/// A request's road: Prepare() on the client's thread; QueueRequest(), which every Execute() ends in; the stream's
/// image waiter, which takes the filled buffer and its description; the post-processing thread, which runs the chain.
///
/// Locks, outermost first: the device's, m_presenceLock, the object lock, the adapter's or the driver's request lock, a
/// stream's. Node callbacks and change handlers run under the object lock, and so must not take it. The image waiters
/// take only their stream's lock and the node map's, and a continuous stream is post-processed without the object lock.
///
/// A final class calls StartPostProcessThread() last in its constructor, and Cleanup() first in its destructor.
class CGigEFunc : public CGigEFuncBase {
public:
    ~CGigEFunc() override;

    int Prepare(CProcHead& request) override;
    void OnClosing() override;
    void Cleanup() override;
    void CreateDeviceFeatures(ComponentRef cameraList) override;
    int DeviceControl(const DeviceControlRequest& control) override;
    void OnRequestUnlocked(CProcHead& request) override;
    void OnRequestLost(CProcHead& request) override;
    void OnRequestDeleted(CProcHead& request) override;

    // For the driver class.

    virtual void RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) = 0;
    virtual int UpdateSystemSettings(ComponentRef systemList);
    /// Requests then never start the acquisition, and a reset leaves it running.
    void SetUserControlledStartStop(bool enable) { m_userControlledStartStop = enable; }
    /// Answers whether the listener was running. Switching it off waits for it, and it may be waiting for the device's
    /// lock or for the object lock: hold neither.
    bool EnableErrorListener(bool enable) { return m_errorListener.Enable(enable); }

    static RawFormat GetRawFormatFromGigEPixelFormat(uint32_t pixelFormat, const LogMsgWriter& logger);

protected:
    /// Throws an Ekq, and leaves the camera closed, when it cannot be opened or lacks a mandatory feature.
    explicit CGigEFunc(CDriver& driver);

    std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CData>(); }
    CData& DataOf(const CProcHead& request) { return GetData<CData>(request.Number()); }

    // What a derived class supplies.

    /// Fills DataOf(request) from the request's setting, which has changed.
    virtual void ReadRequestSettings(CProcHead& request) = 0;
    /// After a stop has closed the streams, and before a flush. No lock that a request's road takes is held.
    virtual void WakeUpWaitingThreads() = 0;
    /// On the post-processing thread: with 0 for each buffer, and in steps of 150 ms while none comes.
    virtual void CheckAcquisitionIdleTime(int64_t& idle_ms) = 0;
    /// Under the object lock.
    virtual void LockTLParams(bool lock) = 0;
    virtual bool IsTLParamsLocked() { return false; }
    virtual void CreateCustomInfoElements() {}
    virtual void CreateCustomSystemElements();
    virtual void CreateCustomSettingElements(ComponentRef /*cameraList*/) {}
    virtual void AddCodeGenerationLists(CodeGenerationContext& /*context*/) {}
    /// Before an image goes down the chain.
    virtual void OnImageCaptured(CProcHead& /*request*/) {}
    /// These two run when the camera has come back, before its streams are opened and without the object lock.
    virtual void ResetRequestData() {}
    virtual void InvalidateCustomNodeMaps() {}

    // The handlers of the features that derived classes create.

    virtual int CamPropHandler(ComponentRef /*changed*/) { return errNone; }
    virtual int OnConnectorChanged(ComponentRef /*changed*/) { return errNone; }
    virtual int OnDigitalOutputsChanged(ComponentRef /*changed*/) { return errNone; }
    virtual int OnDigitalInputThresholdChanged(ComponentRef /*changed*/) { return errNone; }
    virtual int OnTriggerSoftware(const MethodCall& /*call*/) { return errNone; }

    // The camera

    GigEDevice& Device() const { return m_camera.device; }
    GenICamAdapterGEVDevice& Adapter() const { return *m_pAdapter; }
    GenApi::INodeMap& NodeMap() const { return m_pAdapter->NodeMap(); }
    GenTLPort& Port() { return m_port; }
    const GigEStandardFeatures& StandardFeatures() const { return m_standardFeatures; }
    const GigEChunkFeatures& ChunkFeatures() const { return m_chunkFeatures; }
    /// Carries the writes of mirrored properties to the camera.
    ComponentRef PropertyChangedMethod() const { return m_propertyChangedMethod; }
    /// Of the camera's present pixel format; unknown after a logged failure.
    RawFormat GetRawFormatFromGigEPixelFormat() const;

    // While the driver is set up

    void StartPostProcessThread();
    /// A list "Stream0", "Stream1", ... for each data stream.
    void CreateStreamLists(ComponentRef parent);
    /// The list "GenTL" of "System", which holds those.
    void CreateGenTLSystemList();
    /// The element's list in "Info", for the code generator.
    void SetInfoList(ComponentRef list) { m_infoList = list; }
    ComponentRef InfoList() const { return m_infoList; }
    /// Adds the node's available entries to the dictionary, under their names or under their values in decimal.
    static void RegisterEnumPropertyFromNode(ComponentRef property, GenApi::IEnumeration* pNode, bool numericNames);
    ComponentRef RegisterAcquisitionModeProperty(ComponentRef parent, IntOrEnum position) const;

    // Acquisition. Each of these takes the object lock as far as it needs it.

    /// Takes the request over: it comes back whatever fails.
    void QueueRequest(CData& data, CProcHead& request);
    /// These two log their failures and answer the code.
    int StartAcquisition();
    int StopAcquisition(StopCause cause);
    /// Has every queued buffer come back at once, the ones being filled included, and leaves the acquisition running.
    void TakeBuffersBack();
    bool HasPendingBuffers() const;
    /// Lets a request that is on its way reach its stream, so that the image of a command finds a buffer. Hold no lock.
    int WaitForQueuedBuffer();
    /// Ends every WaitForQueuedBuffer() that is waiting now.
    void WakeQueuedBufferWaiters() { m_preparations.WakeWaiters(); }

    CCriticalSection& ObjectLock() const { return m_lock; }
    bool IsAcquisitionRunning() const { return m_acquisitionRunning; }
    bool IsStartStopUserControlled() const { return m_userControlledStartStop; }
    int32_t AcquisitionIdleTimeMax_ms() const { return m_acquisitionIdleTimeMax_ms; }

private:
    using Request = ProcHeadRedHERONRemoteDriver;

    static constexpr int64_t kUnlimitedFrames = -1;

    /// Keeps the camera open for as long as the element lives.
    struct OpenCamera : Scope {
        explicit OpenCamera(GigEDevice& camera);
        ~OpenCamera() { device.Close(); }

        GigEDevice& device;
    };

    // GigEFunc.cpp: opening, losing, finding and closing the camera
    void BuildNodeMap();
    void BindFeatures();
    double QueryTicksPerMicrosecond() const;
    double AskTicksPerMicrosecond() const;  // may throw
    void CreateStreams(bool invalidateNodeMaps);
    void OnDeviceStarted();
    void OnDeviceStopped();
    void CloseChannels();
    void StopThreads();
    void StartEventListener();
    void ThreadEventListener();

    // GigEFuncFeatures.cpp
    void CreatePollingFeatures(ComponentRef systemTemplate);
    int OnFeaturePollingParamsChanged();
    int OnMethodPollingParamsChanged();
    void OnPixelFormatNodeChanged() const;
    void GenerateCodeForLists(CodeGenerationContext& context);

    // GigEFuncAcquisition.cpp
    bool PrepareBuffer(Request& request, CData& data);
    bool QueueBuffer(Request& request, CData& data);
    StreamChannelData& StreamOf(const CData& data) const;
    size_t GetStreamPayloadSize(StreamChannelData& stream, bool mayHaveChanged) const;
    int64_t FramesToAcquire() const;
    void ReleaseTLParams(const char* function);

    // GigEFuncDelivery.cpp
    void EnqueueDeliveredBuffer(Request& request, GenTL::DS_HANDLE hStream);
    void ThreadPostProcessBuffer();
    void CountFrame();
    TRequestResult FinishImage(Request& request, GenApi::CChunkAdapterGEV& chunks, int32_t frameNumber);
    bool DecodeChunks(Request& request, GenApi::CChunkAdapterGEV& chunks);
    void ReadChunkFeatures(Request& request);
    void ResizeImageLayout(Request& request);

    // Fixed once the driver is set up.
    OpenCamera m_camera;
    GenTLPort m_port;
    std::unique_ptr<GenICamAdapterGEVDevice> m_pAdapter;
    GigEStandardFeatures m_standardFeatures;
    GigEChunkFeatures m_chunkFeatures;
    GenApi::CEnumEntryPtr m_pMultiFrame;
    GenApi::CIntegerPtr m_pAcquisitionFrameCount;
    ComponentRef m_propertyChangedMethod;
    ComponentRef m_infoList;
    GenApi::CallbackHandleType m_pixelFormatCallback = 0;
    std::optional<CodeGenerator> m_codeGenerator;
    double m_ticksPerMicrosecond = 1.0;

    std::atomic<bool> m_userControlledStartStop = false;
    std::atomic<int32_t> m_acquisitionIdleTimeMax_ms = 150;
    PreparationCount m_preparations;
    CQueue<Request*> m_deliveredRequests;

    mutable CCriticalSection m_lock;  // the object lock: guards the four members below; the atomic ones for writing
    std::vector<std::unique_ptr<StreamChannelData>> m_streams;
    std::atomic<bool> m_acquisitionRunning = false;
    std::atomic<int64_t> m_framesToAcquire = 1;
    int64_t m_framesCounted = 0;

    CCriticalSection m_presenceLock;  // one start or stop at a time, across their round trips; guards the two below
    std::optional<GenTLEvent> m_deviceEvent;
    CThread m_eventListener;

    CThread m_postProcessThread;
    ErrorListener m_errorListener;
};

}  // namespace kq
