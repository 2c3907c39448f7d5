#pragma once

#include "genicam/ModuleFeatures.h"
#include "gige/GenericGigEFunc.h"

namespace kq {

/// The device element of the interface layout "GenICam": the camera's categories stand in "Camera/GenICam", and the
/// producer's features of the device and its streams in "Camera/GenTL". A stored setting holds what a selector selects
/// once for each of the selector's values.
class CGenICamFunc final : public CGenericGigEBaseFunc {
public:
    explicit CGenICamFunc(CDriver& driver);
    ~CGenICamFunc() override { Cleanup(); }

    int SaveSettings(ComponentRef list, const StoredSetting& where) override;
    int LoadSettings(ComponentRef list, const StoredSetting& where) override;

private:
    void CreateCustomSettingElements(ComponentRef cameraList) override;
    void AddCodeGenerationLists(CodeGenerationContext& context) override;
    void InvalidateCustomNodeMaps() override;
    /// A copy of "DriverData" with a snapshot of the camera, "GenICamUnrolled", in the place of "GenICam".
    OwnedList CreateUnrolledSettingCopy(ComponentRef driverData);

    std::unique_ptr<ModuleFeatures> m_pDeviceModule;  // null when the producer describes no device module
};

}  // namespace kq
