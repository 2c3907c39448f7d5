#pragma once

/// The six functions that a driver library exports. Everything else passes through the property library.
/// The host calls them from one thread at a time. Each answers a negative error code when it fails, except
/// DriverEnum().

#include <cstddef>
#include <cstdint>

#include "props/PropHandling.h"

namespace kq {

/// A handle goes in as ValueType::Handle, a number comes back as ValueType::Int64; only the value's low 32 bits count.
using DriverParamValue = ParameterCell;

namespace DriverParam {
enum : std::int32_t {
    Present = 0,          ///< get: always 1
    Reserved = 1,         ///< get: always 0
    LibWideFeatures = 2,  ///< set: the list that receives the library-wide features
    Supported = 3,        ///< get: always 1
    DeviceInUse = 4,      ///< get, for the handle of a device's list
};
}

}  // namespace kq

#pragma GCC visibility push(default)
extern "C" {

std::int32_t DriverSetParam(std::int32_t ignored, std::int32_t id, const kq::DriverParamValue* values,
                            std::size_t count);
/// Publishes the cameras in `deviceList` and answers how many this pass found.
std::int32_t DriverEnum(kq::ComponentHandle deviceList);
/// Opens the camera of one entry of the device list; `driverData` receives the instance's root list.
std::int32_t DriverInit(kq::ComponentHandle device, kq::ComponentHandle* driverData);
std::int32_t DriverGetParam(std::int32_t ignored, std::int32_t id, const kq::DriverParamValue* input,
                            std::size_t inputCount, kq::DriverParamValue* output, std::size_t outputCount);
std::int32_t DriverClose(kq::ComponentHandle driverData);
/// After every instance has been closed.
std::int32_t DriverEnumClose();

}  // extern "C"
#pragma GCC visibility pop
