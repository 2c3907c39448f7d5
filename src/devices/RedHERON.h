#pragma once

#include "driver/Driver.h"
#include "gige/GigEDevice.h"

namespace kq {

class CGigEFunc;

/// The driver object of one opened camera. It chooses the device element by the camera's kind and interface layout,
/// and takes the driver core through its set-up. The host's calls create and destroy it.
class CRedHERON final : public CDriver {
public:
    /// Opens the camera. A failure is logged and thrown as an Ekq, and leaves nothing behind.
    explicit CRedHERON(GigEDevice& device);
    ~CRedHERON() override;

    /// Answers whether the listener was running. Switching it off waits for it.
    bool EnableErrorListener(bool enable) const;

private:
    CGigEFunc& Element() const;
    std::unique_ptr<CGigEFunc> CreateDeviceElement(InterfaceLayout layout, DeviceType type);
    void SetUp(GigEDevice& device);
    void Cleanup() noexcept;

    void CheckSettingDerivation() const override;
    std::unique_ptr<CProcHead> CreateProcHead(ComponentRef list) override;
    void RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) override;
    int UpdateDeviceSystemSettings() override;
    void AdjustRecommendedLists(std::vector<std::string>& paths) override;
    void UpdateStatisticsCustom(TRequestResult result, const CProcHead* request, bool isReset) override;

    bool m_isDeviceSpecific = false;  // the element is one of the maker's variants
    ComponentRef m_hMissingPacketsRecovered;
};

}  // namespace kq
