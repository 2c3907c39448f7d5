#pragma once

#include "kqcamsim/Config.h"

namespace kq::sim {

/// A zip archive that holds one file.
Bytes Zip(const std::string& name, os::ByteView content);

}  // namespace kq::sim
