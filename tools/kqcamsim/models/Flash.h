#pragma once

#include <map>

#include "kqcamsim/Config.h"

/// The registers through which the maker's cameras take a new identity and new files. A model calls these from its
/// Boot(). A new identity shows in discovery after the commit and the next power-up.
namespace kq::sim {

class Device;

constexpr std::uint32_t kManufacturerModeKey = 0x6B714D4D;
constexpr std::uint32_t kFlashCommitWord = 0x6B714643;

/// Of the -S: "ManufacturerMode", and the registers that only it unlocks.
void DefineSIdentity(Device& device);
/// Guards a further register of the -S in that way.
void RequireManufacturerMode(Device& device, const std::string& name);

/// Of the -S, after DefineSIdentity(): the sectors "DescriptionFlash" and "FPGAFlash", in which a write can only clear
/// bits until "FlashErase" has set them again. "DescriptionSave" makes "FlashFirstURL" and "FlashSecondURL" the
/// camera's locations; "FPGACommand" stores its sectors as the file "FPGA" and restarts. The object outlives power
/// cycles.
class SFlash {
public:
    void Boot(Device& device);

private:
    void BootSectors(Device& device);
    void BootLocations(Device& device);

    std::map<std::string, Bytes> m_saved;  // by register
};

/// Of the -X, with "UserMemory" and "FirmwareStorageLocation". The object outlives power cycles.
class XFlash {
public:
    void Boot(Device& device);

private:
    Bytes m_userMemory = Bytes(512);
    std::int64_t m_firmwareStorageLocation = 0;
};

}  // namespace kq::sim
