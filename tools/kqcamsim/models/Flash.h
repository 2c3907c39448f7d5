#pragma once

#include "kqcamsim/Config.h"

/// The registers through which the maker's cameras take a new identity. A model calls one of the two from its Boot().
/// What is written shows in discovery after the commit and the next power-up.
namespace kq::sim {

class Device;

constexpr std::uint32_t kManufacturerModeKey = 0x6B714D4D;
constexpr std::uint32_t kFlashCommitWord = 0x6B714643;

/// Of the -S: "ManufacturerMode", and the registers that only it unlocks.
void DefineSIdentity(Device& device);
/// Guards a further register of the -S in that way.
void RequireManufacturerMode(Device& device, const std::string& name);

/// Of the -X, with "UserMemory" and "FirmwareStorageLocation". The object outlives power cycles.
class XFlash {
public:
    void Boot(Device& device);

private:
    Bytes m_userMemory = Bytes(512);
    std::int64_t m_firmwareStorageLocation = 0;
};

}  // namespace kq::sim
