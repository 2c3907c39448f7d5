#pragma once

#include <functional>

#include "producer/Info.h"
#include "producer/control/Discovery.h"
#include "producer/control/Session.h"

namespace kq::producer {

/// Reads a bootstrap register of the camera; nothing when it refuses.
using RegisterReader = std::function<std::optional<std::uint32_t>(std::uint32_t address)>;

/// The frequency of the camera's clock; nothing when it does not tell.
std::optional<std::uint64_t> TickFrequency(const RegisterReader& read);

/// The information that is the same for an open and a closed device.
Info DeviceInfo(const DeviceRecord& record, const AccessRequest& access, DEVICE_INFO_CMD command,
                const RegisterReader& read);

}  // namespace kq::producer
