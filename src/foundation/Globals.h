#pragma once

#include "foundation/LogMsgWriter.h"

namespace kq {

/// Names the camera family, the driver-wide logger and the driver's list in features.xml.
constexpr const char* GetRedHERONFamilyName() {
    return "kqRedHERON";
}

/// The driver-wide logger, built on first use. The exports use it while the library loads, so that it outlives every
/// other global object.
LogMsgWriter& GetDriverLogger();

}  // namespace kq
