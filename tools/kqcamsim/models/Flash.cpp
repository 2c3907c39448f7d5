/*
 * Maps flash memory into the camera's registers and keeps what is written there outside them as
 * well. Each Boot() defines its features, fills them from the members that hold the saved content,
 * and installs write reactions that copy later changes back. Identity texts and the MAC go to the
 * device's configuration instead, and only on a commit. A feature has to be defined before it is
 * guarded or given a reaction, and ManufacturerMode has to exist by the time a guarded one is
 * written.
 */
#include "kqcamsim/models/Flash.h"

#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

struct IdentityText {
    const char* name;
    std::uint32_t address;
    std::uint32_t size;
    // A pointer to a member lets one row serve both ways: the text fills the register at boot, and
    // a commit stores the register back.
    std::optional<std::string> Identity::*text;
};

constexpr IdentityText kSTexts[] = {
    {"FlashManufacturer", 0xB0001000, gev::kNameSize, &Identity::manufacturer},
    {"FlashType", 0xB0001020, gev::kNameSize, &Identity::modelName},
    {"FlashSerial", 0xB00010B0, gev::kShortNameSize, &Identity::serial},
};
constexpr IdentityText kXTexts[] = {
    {"FlashSerial", 0x1080000, gev::kShortNameSize, &Identity::serial},
    {"FlashDeviceVersion", 0x1080010, gev::kNameSize, &Identity::version},
    {"FlashType", 0x1080030, gev::kNameSize, &Identity::modelName},
};

constexpr std::uint32_t kSCommitValue = 32;
constexpr std::uint32_t kFPGASaveCommand = 0x5346;
constexpr std::uint32_t kSectorSize = 0x20000;
constexpr std::uint8_t kErased = 0xFF;

constexpr struct FlashArea {
    const char* name;
    std::uint32_t address;
    std::uint32_t size;
} kSAreas[] = {{"DescriptionFlash", 0x41280000, 3 * kSectorSize}, {"FPGAFlash", 0x41300000, 24 * kSectorSize}};

constexpr struct {
    const char* name;
    std::uint32_t address;
    const char* published;
} kSLocations[] = {{"FlashFirstURL", 0xB0000200, "GevFirstURL"}, {"FlashSecondURL", 0xB0000400, "GevSecondURL"}};

void DefineWord(RegisterFile& registers, const char* name, std::uint32_t address, std::int64_t value = 0) {
    registers.Define({.name = name, .address = address, .access = Access::ReadWrite});
    registers.Set(name, value);
}

void DefineGuarded(Device& device, Feature feature) {
    feature.access = Access::ReadWrite;
    // Comes before the guard, since installing a check looks up the feature's cell.
    device.Registers().Define(feature);
    RequireManufacturerMode(device, feature.name);
}

/// With "FlashCommit", which takes only `commitValue`.
void DefineTexts(Device& device, std::span<const IdentityText> texts, std::uint32_t commitAddress,
                 std::uint32_t commitValue) {
    RegisterFile& registers = device.Registers();
    for (const IdentityText& row : texts) {
        registers.Define({.name = row.name, .address = row.address, .size = row.size, .access = Access::ReadWrite});
        // The configuration must hold each of these texts by now, as value() throws for a missing
        // one.
        registers.SetText(row.name, (device.Config().identity.*row.text).value());
    }
    registers.Define({.name = "FlashCommit",
                      .address = commitAddress,
                      .access = Access::ReadWrite,
                      .choices = {{"Commit", commitValue}}});
    // Until this runs, writes to the texts have changed only the registers. The rows lie in static
    // tables, so the captured span stays valid.
    registers.OnWrite("FlashCommit", [&device, texts](const RegisterWrite&) {
        for (const IdentityText& row : texts) {
            device.Config().identity.*row.text = device.Registers().GetText(row.name);
        }
    });
}

}  // namespace

void RequireManufacturerMode(Device& device, const std::string& name) {
    // The mode is looked up at each write, so switching it takes effect at once for everything
    // guarded.
    device.Registers().BeforeWrite(name, [&device](const RegisterWrite&) {
        return device.Registers().Get("ManufacturerMode") != 0 ? gev::Status::Success : gev::Status::WriteProtect;
    });
}

void DefineSIdentity(Device& device) {
    RegisterFile& registers = device.Registers();
    const os::MacAddress mac = device.Config().identity.mac.value();
    registers.Define({.name = "ManufacturerMode",
                      .address = 0xB6054010,
                      .access = Access::ReadWrite,
                      .choices = {{"Off", 0}, {"On", kManufacturerModeKey}}});
    DefineTexts(device, kSTexts, 0xB0000064, kSCommitValue);
    // A MAC of 0x001122334455 is split into 0x00000011 and 0x22334455... the upper 16 bits and the
    // lower 32.
    DefineWord(registers, "FlashMACHigh", 0xB0001100, static_cast<std::uint32_t>(mac >> 32));
    DefineWord(registers, "FlashMACLow", 0xB0001104, static_cast<std::uint32_t>(mac));
    registers.OnWrite("FlashCommit", [&device, &registers](const RegisterWrite&) {
        // Word() is used because Get() extends the sign: a low half of 0x82334455 would come back
        // negative, and the OR would fill the high half with ones. The high half is widened before
        // the shift for the same reason, to keep its bits.
        device.Config().identity.mac = os::MacAddress{registers.Word(registers.AddressOf("FlashMACHigh"))} << 32 |
                                       registers.Word(registers.AddressOf("FlashMACLow"));
    });
    for (const char* name :
         {"FlashManufacturer", "FlashType", "FlashSerial", "FlashMACHigh", "FlashMACLow", "FlashCommit"}) {
        RequireManufacturerMode(device, name);
    }
}

void SFlash::Boot(Device& device) {
    BootSectors(device);
    BootLocations(device);
    RegisterFile& registers = device.Registers();
    DefineGuarded(device, {.name = "FPGACommand", .address = 0xB0000080, .choices = {{"Save", kFPGASaveCommand}}});
    registers.OnWrite("FPGACommand", [this, &device](const RegisterWrite&) {
        // BootSectors() has already put this area into m_saved, so there is content to copy even
        // if the host has written none.
        device.GetModel().Files()["FPGA"] = m_saved["FPGAFlash"];
        device.Restart(device.GetModel().Traits().resetDowntime);
    });
}

void SFlash::BootSectors(Device& device) {
    RegisterFile& registers = device.Registers();
    DefineGuarded(device, {.name = "FlashErase", .address = 0xB000006C});
    for (const FlashArea& area : kSAreas) {
        DefineGuarded(device, {.name = area.name, .address = area.address, .size = area.size});
        // Creates the area, zeroed, only if it is not there yet; otherwise the saved content is
        // kept. As writes cannot set bits, a zeroed sector takes data only after an erase.
        Bytes& cells = m_saved.try_emplace(area.name, area.size).first->second;
        const auto memory = registers.Memory(area.name);
        std::ranges::copy(cells, memory.begin());
        registers.OnWrite(area.name, [&area, &cells, memory](const RegisterWrite& write) {
            for (std::size_t at = write.address - area.address; const std::uint8_t byte : write.bytes) {
                // The write has already put its raw bytes into the memory, and this replaces them
                // with what flash would hold, where a write clears bits but sets none. 0x0F over
                // 0xF0 leaves 0x00; over an erased 0xFF it leaves 0x0F.
                memory[at] = cells[at] &= byte;
                ++at;
            }
        });
        registers.OnWrite("FlashErase", [&area, &cells, memory](const RegisterWrite& write) {
            // Both areas react to an erase, and each picks out its own addresses. 0x412A0000 is
            // 0x20000 into DescriptionFlash, its second sector; for FPGAFlash the unsigned
            // difference wraps to 0xFFFA0000 and fails the size test. An address inside a sector
            // erases nothing.
            const std::uint32_t at = static_cast<std::uint32_t>(write.Integer()) - area.address;
            if (at < area.size && at % kSectorSize == 0) {
                std::fill_n(&cells[at], kSectorSize, kErased);
                std::fill_n(&memory[at], kSectorSize, kErased);
            }
        });
    }
}

void SFlash::BootLocations(Device& device) {
    RegisterFile& registers = device.Registers();
    DefineGuarded(device, {.name = "DescriptionSave", .address = 0xB0000070, .choices = {{"Save", 1}}});
    for (const auto& location : kSLocations) {
        DefineGuarded(device, {.name = location.name, .address = location.address, .size = gev::kUrlSize});
        // The published feature has to be defined before this, as Memory() throws for an unknown
        // name.
        const auto published = registers.Memory(location.published);
        // Before the first save the entry is empty, so nothing is copied and the published text
        // stays as it was.
        std::ranges::copy(m_saved[location.name], published.begin());
        registers.OnWrite("DescriptionSave", [this, &registers, &location, published](const RegisterWrite&) {
            const auto text = registers.Memory(location.name);
            // Takes the whole field, not just its text, so that the copy at the next boot also
            // overwrites the tail of a longer one.
            m_saved[location.name].assign(text.begin(), text.end());
            std::ranges::copy(text, published.begin());
        });
    }
}

void XFlash::Boot(Device& device) {
    RegisterFile& registers = device.Registers();
    DefineTexts(device, kXTexts, 0x1080050, kFlashCommitWord);
    // The register starts from the member, which the reaction below keeps up to date.
    DefineWord(registers, "FirmwareStorageLocation", 0x10800DC, m_firmwareStorageLocation);
    registers.OnWrite("FirmwareStorageLocation",
                      [this](const RegisterWrite& write) { m_firmwareStorageLocation = write.Integer(); });
    registers.Define({.name = "UserMemory",
                      .address = 0x10800F0,
                      .size = static_cast<std::uint32_t>(m_userMemory.size()),
                      .access = Access::ReadWrite});
    std::ranges::copy(m_userMemory, registers.Memory("UserMemory").begin());
    registers.OnWrite("UserMemory", [this, &registers](const RegisterWrite&) {
        // Copies the whole register rather than the written bytes, so a write to a part of it
        // needs no offset.
        std::ranges::copy(registers.Memory("UserMemory"), m_userMemory.begin());
    });
}

}  // namespace kq::sim
