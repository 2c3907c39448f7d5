#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chain/image/BufferInstaller.h"
#include "driver/Entries.h"
#include "driver/FrameRateCalculator.h"
#include "driver/ProcHead.h"
#include "driver/Queue.h"
#include "driver/settings/SettingHierarchy.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Handlers.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/Thread.h"

namespace kq {

class CDeviceFuncObj;
class CFuncObj;
class DeviceBase;
struct DeviceControlRequest;

/// Identifies a chain element. The values are not in chain order; cleaning up and loading visit the elements by value.
enum class PipelineId {
    Device,
    DefectivePixels,
    DarkCurrent,
    FlatField,
    LookupTable,
    Mirror,
    GainOffset,
    BayerConversion,
    ColorTwist,
    SoftScaler,
    FormatConversion,
    Watermark,
    ChannelSplit,
    Final,
};

/// The lists that clients see.
struct DriverLists {
    ComponentRef driverData;
    ComponentRef methods;
    ComponentRef info;
    ComponentRef statistics;
    // The rest exist once CreateLists() has run.
    ComponentRef system;
    ComponentRef requestControls;
    ComponentRef settings;
    ComponentRef requests;
    ComponentRef deviceSpecificData;
    ComponentRef baseSetting;  ///< once CreateBaseSetting() has run
};

/// What lies in the instance's invisible list. Visible lists are derived from the templates and keep following them.
struct DriverTemplates {
    ComponentRef list;       ///< the invisible list itself, for further templates
    ComponentRef callbacks;  ///< for the change handlers of all chain elements
    ComponentRef aoi;
    ComponentRef imageBuffer;
    ComponentRef requestControl;
    ComponentRef system;
    ComponentRef deviceSpecificData;
    ComponentRef setting;
    ComponentRef request;
};

/// One switch of a setting's "RequestInfo", which shows the entry at the same position of a request's "Info".
struct RequestInfoSwitch {
    std::string name;
    uint32_t flags = ComponentFlag::ReadWriteFixed;
    bool on = false;
    void* userData = nullptr;
};

using RequestInfoTable = std::map<int, RequestInfoSwitch>;

/// The driver object of one opened device: its property tree, requests, queues, worker thread and processing chain.
/// The derived class completes it through the protected steps, and calls Shutdown() in its own destructor.
///
/// A request's road: a client thread locks it and prepares the chain (ImageRequestSingle); the worker thread hands it
/// to the device element; the device's threads run the chain and call PostRequestDone(); the worker thread publishes it
/// and pushes it into a result queue; a client thread takes it (ImageRequestWaitFor) and gives it back
/// (ImageRequestUnlock).
///
/// Locks, outermost first: m_settingsLock, the lock of one stored setting, m_requestLock, a request's state
/// lock, a queue's lock. m_statisticsLock is held with none of them. The worker thread holds none while it calls the
/// device.
class CDriver : public CBufferInstaller {
public:
    CDriver(const CDriver&) = delete;
    CDriver& operator=(const CDriver&) = delete;
    virtual ~CDriver();

    DeviceBase& Device() const { return m_device; }
    const DriverLists& Lists() const { return m_lists; }
    const DriverTemplates& Templates() const { return m_templates; }
    /// Null until the chain is linked.
    CDeviceFuncObj* DeviceElement() const { return m_pDeviceElement; }
    int RequestCount() const { return m_requestCount; }

    // For the chain's elements; any thread.

    /// Hands a request back that has left the chain. The caller must not touch it afterwards.
    void PostRequestDone(TRequestResult result, CProcHead& request);
    /// The same for a request that was only processed, and does not count as a capture.
    void PostRequestProcessed(TRequestResult result, CProcHead& request);
    /// Calls the device element on this thread.
    int SendDeviceControl(const DeviceControlRequest& control) const;
    void DumpProcHeads() const;
    /// Runs the change handlers of the Bayer step again, whose features depend on the device's pixel format.
    void UpdateInfoFlags() const;

    // For the chain's elements while the driver is set up.

    /// Takes over `element` and links it directly behind `predecessor`. An id that does not fit is logged.
    void InsertCustomFuncObject(std::unique_ptr<CFuncObj> element, PipelineId predecessor, PipelineId id);
    ComponentRef CreateIOSubSystemList() const;

protected:
    explicit CDriver(DeviceBase& device);

    // The steps of the set-up, in their order.

    /// Links the device element to the final element, and lets `insertSteps` put the processing steps between them.
    void CreateProcessingChain(std::unique_ptr<CDeviceFuncObj> deviceElement,
                               const std::function<void(CDriver&)>& insertSteps);
    void RegisterAcquisitionMethods();
    void CreateRecommendedLists();
    void CreateDefRequest();
    void CreateLists();
    /// Creates "Base", whatever CreateSetting() has been overridden with.
    ComponentRef CreateBaseSetting();
    void UpdateRequestArray();
    int LoadSystem(const std::string& name);
    void StartWorkerThread();
    void AutoLoadSettings();
    void LoadDeviceSpecificDataAll();
    /// Has a change of that entry of "System" applied at once, if the entry exists.
    void WatchSystemEntry(IntOrEnum position) const;

    /// Refuses new calls of methods and change handlers, tells the elements, ends every wait for a request, gives back
    /// the queued ones and ends the worker thread, which releases a reset in flight; then waits for the calls in flight
    /// and cleans up the chain's elements. An element's exception is passed on after all have had their turn. Only the
    /// first call does anything.
    void Shutdown();

    /// Answers the new list.
    virtual ComponentRef CreateSetting(const std::string& name, const std::string& baseName);
    /// Throws where no setting may be derived from "Base", before anything changes.
    virtual void CheckSettingDerivation() const {}
    virtual std::unique_ptr<CProcHead> CreateProcHead(ComponentRef list);
    /// May add entries to the template's "Info", and their switches to the table.
    virtual void RegisterAdditionalRequestProperties(ComponentRef /*requestTemplate*/, RequestInfoTable& /*table*/) {}
    virtual int UpdateDeviceSystemSettings() { return errNone; }
    virtual void AdjustRecommendedLists(std::vector<std::string>& /*paths*/) {}
    /// Runs on the worker thread for each finished request, and with no request before the statistics are cleared.
    virtual void UpdateStatisticsCustom(TRequestResult /*result*/, const CProcHead* /*request*/, bool /*isReset*/) {}

private:
    /// Walks the chain from the device element; the tail moves only when every link holds both ways.
    void CheckChain();
    enum TRQFunction { rqfCaptureDone, rqfProcessingDone, rqfReset };

    /// A message for the worker thread.
    struct CRQItem {
        TRQFunction function;
        CProcHead* request = nullptr;
        std::array<int32_t, 2> parameters{};  ///< of a reset
        CEvent* done = nullptr;               ///< what the caller of a reset waits for
    };

    /// The worker thread's own.
    struct WorkerState {
        int outstanding = 0;  ///< requests inside the device
        std::vector<CEvent*> resetCallers;
        uint32_t requests = 0;
        uint32_t requestsDeleted = 0;
        uint32_t results = 0;
        uint32_t resultsDeleted = 0;
    };

    struct Counters {
        uint32_t frames = 0;
        uint32_t errors = 0;
        uint32_t timeouts = 0;
        uint32_t aborts = 0;
        uint32_t incomplete = 0;
    };

    // Driver.cpp: construction and teardown
    void CreateRootLists();
    void CreateInfoList();
    void CreateAoiTemplate();
    void CreateMethods();
    void CDriverCleanup() noexcept;
    int DriverAOIPropChanged(ComponentRef aoi) const;
    int UpdateSystemSettings();

    // DriverLists.cpp
    void CreateRequestControlTemplate();
    void CreateSystemTemplate();
    void CreateSettingTemplates();
    ComponentRef CreateRequestControl(const std::string& name, const std::string& sourceName);
    /// Puts a setting that was made aside into the list of settings, and makes it a choice of requests and controls.
    ComponentRef AdoptSetting(OwnedList& setting, const std::string& baseName);
    std::array<ComponentRef, 2> SettingChoices() const;
    int OnCreateRequestControl(const MethodCall& call);
    int OnCreateSetting(const MethodCall& call);

    // DriverMemoryInit.cpp
    void CreateMemoryInitList();
    int MemoryInitFeatureChanged(ComponentRef changed);
    int MemoryInitPatternLoad(const MethodCall& call) const;

    // requests/DriverRequests.cpp: the clients' side
    int ImageRequestSingle(int controlNumber);
    int ImageRequestWaitFor(int timeoutMs, int queueNumber);
    int ImageRequestUnlock(int number);
    int ImageRequestConfigure(int number);
    int ImageRequestReset(int first, int second);
    int AcquisitionStart() const;
    int AcquisitionStop() const;
    CProcHead* LockRequest(int number, TRequestState state);
    int DescribeBufferLayout(CProcHead& request);
    void CancelRequest(CProcHead& request) noexcept;
    void NotifyRequestLost(CProcHead& request) noexcept;
    int ProcHeadUnlock(CProcHead& request);
    int FinishConfiguration(CProcHead& request);
    void FreeRequest(CProcHead& request);

    // requests/DriverWorker.cpp
    void WorkerThread();
    bool ServeOneMessage(WorkerState& state);
    void StartCapture(CProcHead& request, WorkerState& state);
    void FinishRequest(CProcHead& request, bool captured, WorkerState& state);
    void BeginReset(const CRQItem& message, WorkerState& state);
    void FlushRequestQueue(WorkerState& state);
    void CompleteReset(WorkerState& state);
    void LeaveWorker(WorkerState& state);

    // requests/DriverStatistics.cpp
    void CreateStatistics();
    void UpdateStatistics(const CProcHead& request, bool duringReset);
    void CheckIdleFrameRate();
    int ResetStatistics();

    // settings/DriverSettings.cpp
    int SaveSettings(const StoredSetting& where);
    int LoadSettings(const StoredSetting& where, bool reloadDeviceData);
    struct LoadOutcome {
        int code = errNone;
        bool refused = false;  ///< the setting was read, and the device refused one of its values
    };
    /// What this one call did, whatever earlier calls on the thread did.
    LoadOutcome LoadSettingsFrom(const StoredSetting& where, bool reloadDeviceData);
    /// Logs why a load failed, and answers the code.
    int LogLoadFailure(const StoredSetting& where, const Ekq& exception) const;
    /// A setting that is made aside, and the name of the one that it is based on.
    using SettingAside = std::pair<OwnedList, std::string>;
    void ReplaceDerivedSettings(const SettingHierarchy& hierarchy);
    std::vector<SettingAside> CreateSettingsFromHierarchy(const SettingHierarchy& hierarchy) const;
    bool AutoLoadSettingsStage(const std::string& name, const char* stage);
    int OnSaveSettings(const MethodCall& call);
    int OnLoadSettings(const MethodCall& call);
    int SaveSettingsToDefault();
    int LoadSettingsFromDefault();
    int SaveSystemToDefault();
    int SaveDocFile(const MethodCall& call) const;
    int LoadDocFile(const MethodCall& call) const;

    DeviceBase& m_device;
    bool m_markedDeviceOpen = false;
    bool m_shutDown = false;

    OwnedList m_root;
    OwnedList m_invisible;
    DriverLists m_lists;
    DriverTemplates m_templates;
    ComponentRef m_systemSettingsHandler;

    std::map<PipelineId, std::unique_ptr<CFuncObj>> m_chain;  // fixed once the driver is set up
    CDeviceFuncObj* m_pDeviceElement = nullptr;
    CFuncObj* m_pTail = nullptr;

    mutable CCriticalSection m_requestLock;              // guards the three members below
    std::vector<std::unique_ptr<CProcHead>> m_requests;  // by request number
    std::deque<CProcHead*> m_freeRequests;               // the longest free first
    std::unique_ptr<CImageBuffer> m_pCurrentLayout;
    std::atomic<int> m_requestCount = 0;
    std::atomic<int> m_captureCounter = 0;

    CEvent m_wakeEvent;
    CQueue<CProcHead*> m_requestQueue{&m_wakeEvent};
    CQueue<CRQItem> m_controlQueue{&m_wakeEvent};
    std::deque<CQueue<int>> m_resultQueues;                    // of request numbers; fixed after construction
    CEvent m_noResetPending{CEvent::ResetMode::Manual, true};  // the barrier at which new requests wait
    std::atomic<bool> m_deviceWasBusy = false;                 // the worker is holding requests back

    /// Held across a whole save or load of this camera's settings, with its round trips, and while a setting or a
    /// request control is created; other cameras' settings never wait for it.
    CCriticalSection m_settingsLock;
    CCriticalSection m_statisticsLock;  // guards the two members below and their properties
    CFrameRateCalculator m_frameRate;
    Counters m_counters;

    CThread m_worker;
};

}  // namespace kq
