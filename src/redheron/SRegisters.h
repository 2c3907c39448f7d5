#pragma once

#include <cstdint>

namespace kq {

/// How long a camera may take to answer while it writes its flash memory.
constexpr uint32_t kFlashTimeout_ms = 5000;

/// The registers of the -S that its description does not show. It takes changes only in manufacturer mode.
namespace SRegister {
constexpr uint32_t kManufacturerMode = 0xB6054010;  ///< takes the key, or 0 to leave
constexpr uint32_t kBootstrapCopy = 0xB0000000;     ///< plus the address of a URL register
constexpr uint32_t kErase = 0xB000006C;             ///< takes the address of a sector
constexpr uint32_t kSaveDescription = 0xB0000070;
constexpr uint32_t kFPGACommand = 0xB0000080;
constexpr uint32_t kSaveFPGA = 0x5346;  ///< the command
}  // namespace SRegister

}  // namespace kq
