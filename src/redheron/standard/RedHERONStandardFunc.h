#pragma once

#include "redheron/RedHERONFunc.h"

namespace kq {

/// What the -S and the -X share: a choice of transfer formats, several triggers, a frame rate, and automatic control of
/// gain and exposure in the camera itself.
class CRedHERONStandardFunc : public CRedHERONFunc {
protected:
    using CRedHERONFunc::CRedHERONFunc;

    /// The last step of a variant's constructor.
    void Construct();

    /// Runs only for a camera that has digital lines.
    virtual void CreateIOSubSystem() = 0;
    /// Makes the line the source of a trigger in "TriggerControls".
    virtual void WriteTriggerSourceValue(ComponentRef source, const IOLineInfo& line) const = 0;
    /// Shows or hides "FrameRate_Hz", after any change that CamPropHandler() sees.
    virtual void UpdateTriggerPropertyFlags(ComponentRef camera) const = 0;

    void ReadRequestSettings(CProcHead& request) override;
    bool IsSettingEqualCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) override;
    void UpdateSensorCustom(const CData& data, const SettingChanges& changes, const CProcHead& request) override;

    /// Offers the camera's own controllers, and makes them the default.
    static void OfferDeviceAutoControl(ComponentRef camera);

private:
    struct TransferFormat {
        TBufferPixelFormat format;
        TBayerParity parity;
    };

    // RedHERONStandardFunc.cpp
    void RefreshSettingCustom(ComponentRef camera) override;
    TransferFormat ChooseTransferFormat(CProcHead& request, ComponentRef property) const;
    void ReadTriggerControls(ComponentRef controls, SensorSettingsBlock& settings) const;
    void WriteAutoSwitches(const CData& data, const SettingChanges& changes) const;
    void WriteAutoParameters(const CData& data, const SettingChanges& changes) const;
    void WriteDesiredGreyValue(const CData& data) const;

    // StandardReactions.cpp
    int CamPropHandler(ComponentRef changed) override;
    AutoControlSwitches OnAutoControlParameterChangedCustom(ComponentRef feature, ComponentRef gain,
                                                            ComponentRef expose) override;
};

}  // namespace kq
