#pragma once

#include <condition_variable>
#include <deque>

#include "gige/GigEFunc.h"
#include "redheron/Entries.h"
#include "redheron/FeatureNodes.h"
#include "redheron/SettingChanges.h"

namespace kq {

/// The device element of the maker's own cameras. Each setting has a "Camera" list of plain properties, whose values
/// travel with every request. The sensor-update thread takes the requests in their order, waits until the images before
/// them are in, writes what differs from the last request to the camera, and only then queues the buffer.
///
/// The request-data lock guards the snapshots, and the camera's selectors for sensor head and trigger. It is never held
/// together with the object lock nor across a wait for images, and it comes before the adapter's lock. m_lineLock does
/// the same for the line selector.
///
/// A variant's constructor calls CreateBase(), CreateConnector() and CreateCustomInfoElements(), and what CGigEFunc
/// asks of a final class.
class CRedHERONFunc : public CGigEFunc {
public:
    ~CRedHERONFunc() override;

    int Execute(CProcHead& request) override;
    void Cleanup() override;
    int OnDigitalInputsRead() override;
    void InitBaseSetting(ComponentRef baseSetting) override;
    void RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) override;
    int UpdateSystemSettings(ComponentRef systemList) override;

protected:
    explicit CRedHERONFunc(CDriver& driver);

    // What a variant supplies.

    /// Adds its own properties to the "Camera" list of the setting template.
    virtual void CreateBaseCustom(ComponentRef camera) = 0;
    /// Copies its own part of the camera's state into the "Camera" list of "Base".
    virtual void RefreshSettingCustom(ComponentRef camera) = 0;
    /// These two run on the sensor-update thread under the request-data lock. The first is asked only when nothing else
    /// has changed; the second writes last, and a failure in it makes the next request write everything.
    virtual bool IsSettingEqualCustom(const CData& /*data*/, const SettingChanges& /*changes*/,
                                      const CProcHead& /*request*/) {
        return true;
    }
    virtual void UpdateSensorCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) = 0;
    virtual double GetOffsetMinimum_pc() const { return 0.0; }
    virtual bool UseOffsetNodeRange() const { return false; }

    // A program that runs on the camera itself may keep parts of it, or all, for itself.
    virtual bool IsAcquisitionAndTriggerControlsSectionLocked() const { return false; }
    virtual bool IsAnalogControlsSectionLocked() const { return false; }
    virtual bool IsDigitalIOSectionLocked() const { return false; }
    virtual bool IsImageFormatControlSectionLocked() const { return false; }
    virtual bool IsLocalApplicationConnected() const { return false; }

    // The methods of "FileExchange", whose entries stand beside `call.method`.
    virtual int OnDoFileDownload(const MethodCall& /*call*/) { return errFeatureNotAvailable; }
    virtual int OnDoFileUpload(const MethodCall& /*call*/) { return errFeatureNotAvailable; }
    virtual int OnDoFileInstall(const MethodCall& /*call*/) { return errFeatureNotAvailable; }
    virtual int OnDoFileExecute(const MethodCall& /*call*/) { return errFeatureNotAvailable; }
    virtual int OnDoFirmwareUpdate(const MethodCall& /*call*/) { return errFeatureNotAvailable; }

    // RedHERONFunc.cpp

    const RedHERONFeatureNodes& Nodes() const { return m_nodes; }
    const IONodes& IO() const { return m_io; }
    int SensorHeadCount() const { return static_cast<int>(m_snapshots.size()); }
    CCriticalSection& RequestDataLock() { return m_requestDataLock; }
    /// Of the mosaic that the camera's pixel formats name; known after CreateCustomInfoElements().
    TBayerParity DeviceBayerParity() const { return m_bayerParity; }
    /// The codes of the camera's pixel formats that the driver can deliver.
    const std::set<uint32_t>& DevicePixelFormats() const { return m_devicePixelFormats; }
    /// `setting` is any entry of a setting.
    static ComponentRef CameraListOf(ComponentRef setting) { return setting.EntryAt(SettingEntry::Camera); }

    /// Starts the request's settings afresh, with what all variants read alike: everything but the pixel format, the
    /// automatic control, the trigger controls and the properties that only some have.
    CData& ReadCommonSettings(const CProcHead& request);
    /// Repeats a discovery until the camera answers; errTimeout when it stays away.
    int WaitForDeviceAfterReset() const;
    /// False when it cannot be executed, or is not done within half a second.
    bool ExecuteBriefCommand(GenApi::ICommand* pCommand) const {
        return Adapter().ExecuteCommandAndWait(pCommand, 5, 100);
    }
    void WarnUnsupported(const char* function, const char* feature) const;
    [[noreturn]] void ThrowSetUpFailure(const GenICam::GenericException& exception, const char* function) const;

    // CameraList.cpp. A registration answers its property, or none after a warning that the camera lacks the feature.

    void CreateBase(const char* listName, bool markDefaults);
    /// Attaches CamPropHandler() to those of the entries that exist and to the automatic control, and runs it once.
    void AttachCameraHandler(std::initializer_list<CameraEntry> entries);
    /// The "Camera" list in or below which a property has changed.
    static ComponentRef CameraListAround(ComponentRef changed);
    /// Whether the exposure time has any effect: not when the trigger pulse decides it, nor without a shutter.
    static bool IsExposureTimed(ComponentRef camera);
    /// Hides gain, exposure time and exposure mode while the automatic control or the trigger decides them.
    void UpdateExposureVisibility(ComponentRef camera);
    ComponentRef RegisterOffset_pcProperty(ComponentRef camera);
    ComponentRef RegisterSharpnessProperty(ComponentRef camera) const;
    ComponentRef RegisterPartialScanModeProperty(ComponentRef camera) const;
    ComponentRef RegisterAcquisitionFrameRateProperty(ComponentRef camera) const;
    /// Without choices; `pNode` may be of any kind.
    static ComponentRef RegisterPixelClockProperty(ComponentRef camera, GenApi::INode* pNode, uint32_t flags);
    /// These two refresh the choices of a property that exists, and keep its value while that is among them.
    ComponentRef RegisterExposureModeProperty(ComponentRef camera) const;
    ComponentRef SetupBinningModes(ComponentRef camera, bool writable) const;

    /// In the setting template. The method is not attached, and calls OnConnectorChanged().
    void CreateConnector(ComponentRef setting, const char* name, int sensorHeads);
    ComponentRef ConnectorChangedMethod() const { return m_connectorChangedMethod; }
    static std::string SensorHeadName(int head) { return "SensorHead" + std::to_string(head); }

    // TriggerFeatures.cpp

    /// Answers "TriggerMode".
    ComponentRef RegisterTriggerFeatures(ComponentRef camera, bool modesFromActivation, bool markDefault);
    static void UpdateTriggerModeDictionary(ComponentRef mode, ComponentRef activation, bool withTriggerWidth);
    /// None without a list "TriggerControls", or without that trigger.
    static ComponentRef FrameStartOf(ComponentRef camera);
    /// `control` is a list of "TriggerControls".
    static int64_t TriggerSelectorOf(ComponentRef control);
    static TriggerSelectorSettings ReadTriggerControl(ComponentRef control);
    void WriteTriggerControl(const TriggerSelectorSettings& control) const;
    bool IsFrameStart(int64_t selector) const { return selector == m_frameStartSelector; }
    /// Shows either the simple trigger properties or "TriggerControls". For the simple ones it answers the list
    /// "FrameStart" that they stand for, if there is one, with its mode and its delay brought up to date.
    ComponentRef UpdateTriggerInterface(ComponentRef camera) const;
    /// The input that "TriggerSource" names; null after an error logged for `function`.
    const IOLineInfo* FindTriggerLine(ComponentRef camera, const char* function) const;
    int OnTriggerSoftware(const MethodCall& call) override;

    // DigitalIO.cpp

    /// "IOSubSystem", which it answers, with the empty lists of outputs and inputs.
    ComponentRef CreateIOLists();
    ComponentRef DigitalOutputs() const { return m_digitalOutputs; }
    ComponentRef DigitalInputs() const { return m_digitalInputs; }
    ComponentRef AddInputPin(const IOLineInfo& line);
    /// A list with "Mode", which offers "Manual" and "ExposureActive", and "State".
    ComponentRef AddOutputPin(const IOLineInfo& line, bool modeWritable, bool stateWritable);
    static void AddInverter(ComponentRef outputPin);
    /// A pin for each line that the camera describes; reading an input asks the camera.
    void AddDescribedPins(bool writable);
    static const IOLineInfo& LineOf(ComponentRef pin);
    /// Has the outputs follow their properties, from now on.
    void AttachOutputsHandler(const char* methodName);
    /// To each pin rather than to their list, so that a change names its pin, and a refusal of one pin fails the
    /// writes of that pin alone.
    void AttachToEachOutput(ComponentRef method) const;
    /// The pin that `changed` is, or else every pin.
    int OnDigitalOutputsChanged(ComponentRef changed) override;

    // SensorUpdate.cpp

    /// One value for each of "Gain_dB"; with `changes`, only those that differ.
    void WriteGains(const CData& data, const SettingChanges* changes = nullptr) const;

    // SystemLists.cpp

    void CreateCustomInfoElements() override;
    /// In "Info", with a value for each sensor head.
    ComponentRef SensorColorPattern() const { return m_sensorColorPattern; }

private:
    /// Turns "Offset_pc" into the steps of the camera's black level above its minimum.
    struct OffsetScale {
        double minimum_pc;
        double factor;
    };

    /// The user data of a switch in "RequestInfo" that stands for a chunk.
    struct RequestChunkRecord {
        int64_t selectorValue;
    };

    // RedHERONFunc.cpp
    void CollectEnabledRequestInfo(const CProcHead& request, SensorSettingsBlock& settings) const;
    void UpdateAutoControlFeatures(ComponentRef mode, ComponentRef gainSwitch, ComponentRef exposeSwitch) override;
    void OnImageCaptured(CProcHead& request) override;
    void RegisterChunk(const std::string& name, int position, ComponentRef info, bool chunkMode,
                       RequestInfoTable& table);

    // CameraList.cpp
    void FillCameraList(ComponentRef camera, bool markDefaults);
    ComponentRef RegisterAOIList(ComponentRef camera) const;
    ComponentRef RegisterExposureTimeProperty(ComponentRef camera) const;
    ComponentRef RegisterGainProperty(ComponentRef camera);
    ComponentRef RegisterTestModeProperty(ComponentRef camera) const;
    ComponentRef RegisterNodeChoice(ComponentRef camera, const char* name, CameraEntry position,
                                    const GenApi::CEnumerationPtr& node) const;
    void RegisterCapturePixelFormats();
    static void BinningModeToDeviceValues(int32_t mode, SensorSettingsBlock& settings);

    // TriggerFeatures.cpp
    void RegisterFrameDelay_usProperty(ComponentRef camera) const;
    void CreateTriggerControls(ComponentRef camera);
    void FillTriggerControl(ComponentRef control);

    // DigitalIO.cpp
    void UpdateOutputPin(ComponentRef pin) const;
    /// Logs a failure, and answers its code.
    int UpdateOutputPinAndAnswer(ComponentRef pin) const;

    // SensorUpdate.cpp
    void SensorUpdateThread();
    void Serve(CProcHead& request);
    bool BringCameraTo(CData& data, CProcHead& request);
    bool NeedsUpdate(const CData& data, const CProcHead& request);
    void NoteGrantedSize(CData& data);
    bool WaitForPendingBuffers();
    /// False when the camera refused a value.
    bool UpdateSensor(const CData& data, const CProcHead& request);
    void ShowCameraValues(CProcHead& request);
    void WriteSettings(const CData& data, const SettingChanges& changes) const;
    void WriteAreaOfInterest(const SensorSettingsBlock& settings) const;
    void WriteOffset(double offset_pc) const;
    void WriteChunks(const SensorSettingsBlock& settings) const;
    void WakeUpWaitingThreads() override;
    void CheckAcquisitionIdleTime(int64_t& idle_ms) override;
    void ResetRequestData() override;

    // SystemLists.cpp
    void CreateCustomSystemElements() override;
    ComponentRef CreateFileExchangeList();
    void MirrorSystemCategory(const char* name, RedHERONSystemEntry position);
    void FillInfoList(ComponentRef list);
    void AddCodeGenerationLists(CodeGenerationContext& context) override;
    void LockTLParams(bool lock) override;

    // Fixed once the driver is set up. Components point into the three deques.
    const RedHERONFeatureNodes m_nodes;
    const IONodes m_io;
    GenApi::CEnumEntryPtr m_pSingleFrame;
    std::set<uint32_t> m_devicePixelFormats;
    TBayerParity m_bayerParity = bmpUndefined;
    std::vector<int64_t> m_gainSelectorValues;  // one for each value of "Gain_dB"
    std::optional<OffsetScale> m_offsetScale;
    std::optional<int64_t> m_frameStartSelector;
    std::deque<int64_t> m_triggerSelectorValues;
    std::deque<IOLineInfo> m_lines;
    std::deque<RequestChunkRecord> m_chunkRecords;
    std::vector<int64_t> m_basicChunks;  // without which no image can be decoded
    std::vector<ComponentRef> m_streamParameters;
    ComponentRef m_cameraChangedMethod;
    ComponentRef m_connectorChangedMethod;
    ComponentRef m_sensorColorPattern;
    ComponentRef m_digitalOutputs;
    ComponentRef m_digitalInputs;

    CCriticalSection m_lineLock;
    CCriticalSection m_requestDataLock;
    std::vector<std::optional<SensorSnapshot>> m_snapshots;  // by sensor head

    std::mutex m_outstandingLock;  // guards m_outstanding; innermost
    std::condition_variable m_drained;
    size_t m_outstanding = 0;           // requests that Execute() has taken and the thread has not yet passed on
    std::atomic<int> m_cancellers = 0;  // while there is one, requests go back as aborted
    std::atomic<bool> m_waitsForBuffers = false;
    CEvent m_sensorEvent;  // tells the waiting thread to look again
    CQueue<CProcHead*> m_requests;
    CThread m_sensorUpdateThread;
};

}  // namespace kq
