#pragma once

#include <map>
#include <memory>
#include <string>

#include "driver/device/DeviceBase.h"

namespace kq {

/// The text for a prim::ProcessorType, or any other number.
const char* GetCPUTypeName(uint32_t code);

/// Base of the library's one enumerator, which owns the device objects. Its construction also prepares the pixel
/// processing, for the whole process. It belongs to the host's thread.
class DeviceEnumerator {
public:
    DeviceEnumerator(const DeviceEnumerator&) = delete;
    DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;
    virtual ~DeviceEnumerator() = default;

    /// Answers the number of devices that are there now.
    virtual uint32_t Enumerate() = 0;

    LogMsgWriter& Logger() const { return m_logger; }

protected:
    DeviceEnumerator(ComponentRef hostDeviceList, LogMsgWriter& logger);

    std::map<std::string, std::unique_ptr<DeviceBase>> m_devices;  // by serial number
    const ComponentRef m_hostDeviceList;

private:
    LogMsgWriter& m_logger;
};

}  // namespace kq
