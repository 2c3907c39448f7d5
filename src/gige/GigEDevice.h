#pragma once

#include <string>

#include "driver/device/DeviceBase.h"
#include "genicam/GenTLProducerAdapter.h"

namespace kq {

/// The positions in a camera's list, after those of DeviceEntry.
enum class GigEDeviceEntry {
    Manufacturer = 21,
    DeviceIPAddress,
    DeviceMACAddress,
    DesiredAccess,
    SwitchoverEnable,  ///< this and the next exist only where the camera supports switchover
    SwitchoverKey,
    GrantedAccess,
    AutoNegotiatePacketSize,
    RegisterErrorEvent,
    InterfaceID,
    InterfaceGUID,
    InterfaceDisplayName,
    DescriptionToUse,
    CustomDescriptionFileName,
    DescriptionFileLocations,
    SetSerialAndType,
    SetManufacturerAndMAC,
    SetFirmwareStorageLocation,
    SetDeviceVersion,
};

/// The values are GenTL's access flags.
enum class DeviceAccess { Unknown, None, Read, Control, Exclusive };

/// What a camera's hardware address says about it. The numbers appear in the log.
enum class DeviceType {
    Generic = 0,  ///< any other maker's
    RedHERON_P = 2,
    RedHERON_S = 3,
    RedHERON_X = 4,
    GreyFINCH_P = 5,  ///< the -P with two sensor heads
    RedHERON_X2 = 6,  ///< this and the next are further series of the -X
    RedHERON_X3 = 7,
    GreyFINCH = 8,  ///< has no device-specific layout
};

constexpr bool IsPType(DeviceType type) {
    return type == DeviceType::RedHERON_P || type == DeviceType::GreyFINCH_P;
}

constexpr bool IsXType(DeviceType type) {
    return type == DeviceType::RedHERON_X || type == DeviceType::RedHERON_X2 || type == DeviceType::RedHERON_X3;
}

/// A camera as its device element sees it; DeviceRedHERON is the one implementation. Any thread may call anything.
///
/// The two presence calls send device control Stop and Start to the open driver on the calling thread, under the
/// device's lock. Those two, Reopen(), Close() and the two for the description take that lock, so call them with no
/// lock of the element held.
/// The device ends the error listener itself, outside its lock, before it sends a Stop that asks for that.
class GigEDevice : public DeviceBase {
public:
    virtual DeviceType GetDeviceType() const = 0;

    /// Closes the camera if it is open, and opens it with the "DesiredAccess". A failure leaves it closed.
    virtual bool Reopen() = 0;
    virtual void Close() = 0;
    /// Both are null while the camera is closed, and new ones after it has reappeared.
    virtual GenTL::DEV_HANDLE GetDeviceHandle() const = 0;
    virtual GenTL::PORT_HANDLE GetPortHandle() const = 0;
    bool HasControlAccess() const {
        const auto granted = Entry(GigEDeviceEntry::GrantedAccess).ReadEnum<DeviceAccess>();
        return granted == DeviceAccess::Control || granted == DeviceAccess::Exclusive;
    }

    /// The text of the description that the client has chosen. False after a logged failure.
    virtual bool GetSelectedDeviceDescription(std::string& xml) = 0;
    /// Asks the camera again where its description lies, as every enumeration does.
    virtual void UpdateXMLDescriptionSublists() = 0;

    /// The error listener's reports. Each is made only while no open, close or pass changes the camera's presence, for
    /// that may be waiting for the listener or for a lock that the report takes; else it answers false, and the
    /// listener tells it again later. The camera's handles stay open.
    virtual bool ReportLost() = 0;
    /// Closes and reopens the camera for the open driver. Also false when the camera would not open: it is closed then
    /// and stays absent, until this is called again.
    virtual bool ReportReturned() = 0;

protected:
    using DeviceBase::DeviceBase;
};

}  // namespace kq
