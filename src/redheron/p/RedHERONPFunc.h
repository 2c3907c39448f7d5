#pragma once

#include <functional>

#include "redheron/RedHERONFunc.h"
#include "redheron/p/FileStore.h"
#include "redheron/p/HRTC.h"

namespace kq {

/// What a program that runs on the camera itself has taken for its own. It may change at any time.
struct SectionLockNodes : NodeRecord {
    using NodeRecord::NodeRecord;

    GenApi::CBooleanPtr imageFormat = Find("ImageFormatControlSectionLocked");
    GenApi::CBooleanPtr acquisitionAndTrigger = Find("AcquisitionAndTriggerControlsSectionLocked");
    GenApi::CBooleanPtr digitalIO = Find("DigitalIOSectionLocked");
    GenApi::CBooleanPtr analog = Find("AnalogControlsSectionLocked");
    GenApi::CBooleanPtr localApplication = Find("LocalApplicationConnected");
};

/// The device element of the -P cameras, which have one or two sensor heads, a real-time controller and a file store.
/// The methods of "FileExchange" run on the client's thread, one at a time.
class CRedHERONPFunc final : public CRedHERONFunc {
public:
    explicit CRedHERONPFunc(CDriver& driver);
    ~CRedHERONPFunc() override { Cleanup(); }

    RawFormat GetRawFormat(ComponentRef setting) override;

private:
    static bool IsSet(const GenApi::CBooleanPtr& node) { return node && node->GetValue(); }
    bool IsImageFormatControlSectionLocked() const override { return IsSet(m_locks.imageFormat); }
    bool IsAcquisitionAndTriggerControlsSectionLocked() const override { return IsSet(m_locks.acquisitionAndTrigger); }
    bool IsDigitalIOSectionLocked() const override { return IsSet(m_locks.digitalIO); }
    bool IsAnalogControlsSectionLocked() const override { return IsSet(m_locks.analog); }
    bool IsLocalApplicationConnected() const override { return IsSet(m_locks.localApplication); }

    bool IsGreyFINCH() const { return Device().GetDeviceType() == DeviceType::GreyFINCH_P; }

    // RedHERONPFunc.cpp
    void CreateBaseCustom(ComponentRef camera) override;
    void AttachChangeCallbacks();
    void RefreshSettingCustom(ComponentRef camera) override;
    void AdoptFrameTrigger(ComponentRef camera, bool exposesByWidth) const;
    int CamPropHandler(ComponentRef changed) override;
    void ReadRequestSettings(CProcHead& request) override;
    void UpdateSensorCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) override;
    /// Runs one operation on the file store, while no other runs.
    int UseFileStore(const MethodCall& call, const char* function,
                     const std::function<int(const FileStoreCall&)>& operation);
    int OnDoFileDownload(const MethodCall& call) override;
    int OnDoFileUpload(const MethodCall& call) override;
    int OnDoFileInstall(const MethodCall& call) override;
    int OnDoFileExecute(const MethodCall& call) override;
    int OnDoFirmwareUpdate(const MethodCall& call) override;

    // PSensorHeads.cpp
    int OnConnectorChanged(ComponentRef changed) override;
    void UpdateAoiLimits(ComponentRef aoi) const;
    void UpdateGainAndExposureLimits(ComponentRef camera) const;
    void RefreshPixelClockDictionary(ComponentRef property) const;
    /// Selects each trigger through `writes`, so that a failed switch of the head puts the selector back too.
    void UpdateTriggerDictionaries(ComponentRef camera, NodeWrites& writes) const;

    // PDigitalIO.cpp
    /// A camera without lines has none; after a logged failure it stays as far as it was built.
    void CreateIOSubSystem();
    bool HasHRTC() const;
    /// Answers "IOSubSystem".
    ComponentRef CreateDigitalIOLists();
    ComponentRef RegisterDigitalInputThresholdFeature(ComponentRef list) const;
    int OnDigitalInputThresholdChanged(ComponentRef changed) override;
    void CreateHRTC(ComponentRef ioSubSystem);
    void SelectHRTCProg(uint32_t program) const;
    void LoadHRTCProg(uint32_t program, std::span<const uint32_t> words) const;
    void SetHRTCProgMode(uint32_t program, bool on) const;

    static constexpr const char* kConstructor = "kq::CRedHERONPFunc::CRedHERONPFunc";

    // Fixed once the constructor returns.
    const SectionLockNodes m_locks;
    const FileExchangeNodes m_fileNodes;
    std::unique_ptr<HRTC> m_pHRTC;
    ComponentRef m_hDigitalInputThreshold;

    CCriticalSection
        m_fileStoreLock;  // the camera has one open file, and one name for the next command; held across it
};

}  // namespace kq
