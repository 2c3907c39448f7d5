#pragma once

#include <array>
#include <set>

#include "chain/FuncObj.h"
#include "chain/image/ImageLayout.h"
#include "driver/settings/SettingHierarchy.h"
#include "foundation/Handlers.h"

namespace kq {

enum class TRequestResult : int32_t;

enum class DeviceControlCode {
    Start = 1,  ///< the device was opened or found again
    Stop = 2,   ///< the device has gone or is being closed
    Flush = 4,  ///< drop all outstanding work; every accepted request still comes back
};

struct DeviceControlRequest {
    DeviceControlCode code;
    bool stopErrorListener = false;            ///< for Stop
    std::array<int32_t, 2> resetParameters{};  ///< for Flush: what the client passed to "ImageRequestReset"
};

/// The kind of pixels that a device delivers.
enum class RawFormat { Unknown, Mono, Bayer, OtherMosaic, RGB, YUV };

/// Base of the element at the head of the chain, which talks to the device.
///
/// Every request that Execute() returns from must come back exactly once: through PassDownChain(), or through
/// CDriver::PostRequestDone(). An Execute() that throws has not taken the request.
class CDeviceFuncObj : public CFuncObj {
public:
    class CDeviceFuncData : public CFuncObjData {
    public:
        CImageLayout2D captureLayout;
    };

    int InstallBuffer(CProcHead&) override { return errFeatureNotAvailable; }

    virtual int DeviceControl(const DeviceControlRequest& /*control*/) { return errNone; }
    /// `setting` is an entry of the setting in question.
    virtual RawFormat GetRawFormat(ComponentRef setting) = 0;
    /// The client's memory is about to leave the request. Called with the driver's request lock held.
    virtual void OnRequestUnlocked(CProcHead& /*request*/) {}
    /// Runs before each read of a property that GetCallbackHandle() is attached to.
    virtual int OnDigitalInputsRead() { return errNone; }
    virtual void OnNoRequestsPending() {}
    virtual void InitBaseSetting(ComponentRef /*baseSetting*/) {}
    /// These two throw when they fail; a value that the device refused throws ESettingRefused, once the others are in.
    virtual int SaveSettings(ComponentRef list, const StoredSetting& where);
    virtual int LoadSettings(ComponentRef list, const StoredSetting& where);
    virtual int AcquisitionStart() { return errFeatureNotAvailable; }
    virtual int AcquisitionStop() { return errFeatureNotAvailable; }

protected:
    using CFuncObj::CFuncObj;

    /// Runs the rest of the chain on this thread. Whatever fails there, the request goes back to the driver.
    void PassDownChain(CProcHead& request) noexcept;
    /// Hands back a request that has no image to show, and releases the buffer that it had.
    void FailRequest(CProcHead& request, TRequestResult result) const;

    /// Created on first use.
    CallbackId GetCallbackHandle();
    static ComponentRef CreateRequestTimeoutProperty(ComponentRef list, IntOrEnum position);
    /// Answers the existing property when called again.
    ComponentRef CreateTransferPixelFormatProperty(ComponentRef list, IntOrEnum position);
    /// Offers a format in that property, once.
    void AddTransferPixelFormat(TBufferPixelFormat format);

private:
    int OnInputPropertyRead(ComponentRef) { return OnDigitalInputsRead(); }

    ComponentRef m_transferFormatProperty;
    std::set<TBufferPixelFormat> m_transferFormats;
    CallbackObject m_inputReadCallback;
};

/// Names a feature whose change handler refused the value that a load of `setting` brought, with the refusal's code.
/// A load of which the device refused a value: the setting was found and read, and the other values were taken.
struct ESettingRefused : EDriver {
    using EDriver::EDriver;
};

void LogRefusedSetting(const LogMsgWriter& logger, const std::string& feature, const std::string& setting, int code);

}  // namespace kq
