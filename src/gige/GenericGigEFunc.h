#pragma once

#include "gige/GigEFunc.h"

namespace kq {

/// Serves any camera through its own features: they are mirrored as they are, and a request takes the camera as it
/// finds it.
class CGenericGigEBaseFunc : public CGigEFunc {
public:
    int Execute(CProcHead& request) override;
    RawFormat GetRawFormat(ComponentRef /*setting*/) override { return GetRawFormatFromGigEPixelFormat(); }
    int AcquisitionStart() override;
    int AcquisitionStop() override;
    void RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) override;

protected:
    explicit CGenericGigEBaseFunc(CDriver& driver);

    /// The list "Camera" of every setting, with "ImageRequestTimeout_ms" in it.
    void CreateCameraList(size_t size, IntOrEnum timeoutPosition);

private:
    /// Any may be empty.
    struct GenericGigEFeatures {
        GenApi::CIntegerPtr offsetX;
        GenApi::CIntegerPtr offsetY;
        GenApi::CFloatPtr gain;
        GenApi::CFloatPtr exposureTime;
        GenApi::CIntegerPtr tlParamsLocked;
    };

    void ReadRequestSettings(CProcHead& request) override;
    void WakeUpWaitingThreads() override { WakeQueuedBufferWaiters(); }
    void CheckAcquisitionIdleTime(int64_t& idle_ms) override;
    void LockTLParams(bool lock) override;
    bool IsTLParamsLocked() override;
    int OnTriggerSoftware(const MethodCall& call) override;

    const GenericGigEFeatures m_features;
    int m_timeoutPosition = -1;
};

/// The device element of the deprecated interface layout "Generic", which spreads the camera's categories over the
/// driver's lists. It cannot save or load settings.
class CGenericGigEFunc final : public CGenericGigEBaseFunc {
public:
    explicit CGenericGigEFunc(CDriver& driver);
    ~CGenericGigEFunc() override { Cleanup(); }

    int SaveSettings(ComponentRef, const StoredSetting&) override { return errFeatureNotAvailable; }
    int LoadSettings(ComponentRef, const StoredSetting&) override { return errFeatureNotAvailable; }

private:
    void CreateCustomInfoElements() override;
    void CreateIOSubSystem();
    void CreateCustomSystemElements() override;
    void CreateCustomSettingElements(ComponentRef cameraList) override;
    void AddCodeGenerationLists(CodeGenerationContext& context) override;
    ComponentRef MirrorCategory(ComponentRef parent, CategoryID id, const char* name, IntOrEnum position);
};

}  // namespace kq
