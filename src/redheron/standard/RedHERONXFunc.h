#pragma once

#include "redheron/standard/HDRNodes.h"
#include "redheron/standard/LUTNodes.h"
#include "redheron/standard/RedHERONStandardFunc.h"

namespace kq {

/// The device element of the -X cameras, which describe their own lines and add a high dynamic range, lookup tables and
/// a firmware update. The update runs on the thread of the client that asks for it.
class CRedHERONXFunc final : public CRedHERONStandardFunc {
public:
    explicit CRedHERONXFunc(CDriver& driver);
    ~CRedHERONXFunc() override { Cleanup(); }

    RawFormat GetRawFormat(ComponentRef setting) override;

private:
    struct CXData : CData {
        HDRSettings hdr;
    };

    // RedHERONXFunc.cpp
    std::unique_ptr<CFuncObjData> CreateData() override { return std::make_unique<CXData>(); }
    void CreateBaseCustom(ComponentRef camera) override;
    void RegisterHDRFeaturesCustom(ComponentRef hdrControl) override { m_hdr.CopyTo(hdrControl); }
    void CreateCustomSettingElements(ComponentRef cameraList) override;
    bool UseOffsetNodeRange() const override { return true; }
    void CreateIOSubSystem() override;
    void WriteTriggerSourceValue(ComponentRef source, const IOLineInfo& line) const override;
    void UpdateTriggerPropertyFlags(ComponentRef camera) const override;
    void ReadRequestSettings(CProcHead& request) override;
    bool IsSettingEqualCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) override;
    void UpdateSensorCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) override;

    // XFirmwareUpdate.cpp. `method` is any entry of "FileExchange".
    int OnDoFileUpload(const MethodCall& call) override;
    int OnDoFirmwareUpdate(const MethodCall& call) override;
    int UpdateFirmware(ComponentRef method, std::span<const uint8_t> firmware, bool reset);
    int UploadFirmware(ComponentRef method, std::span<const uint8_t> firmware) const;
    int FlashFirmware(ComponentRef method) const;
    int RestartCamera(ComponentRef method);

    const RedHERONHDRNodes m_hdr;
    // Under the request-data lock; they mean something only while the sensor head's snapshot is known.
    RedHERONLUTNodes m_lut;
    HDRSettings m_appliedHdr;
};

}  // namespace kq
