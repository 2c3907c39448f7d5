#include "kqcamsim/models/Flash.h"

#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

struct IdentityText {
    const char* name;
    std::uint32_t address;
    std::uint32_t size;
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

void DefineWord(RegisterFile& registers, const char* name, std::uint32_t address, std::int64_t value = 0) {
    registers.Define({.name = name, .address = address, .access = Access::ReadWrite});
    registers.Set(name, value);
}

/// With "FlashCommit", which takes only `commitValue`.
void DefineTexts(Device& device, std::span<const IdentityText> texts, std::uint32_t commitAddress,
                 std::uint32_t commitValue) {
    RegisterFile& registers = device.Registers();
    for (const IdentityText& row : texts) {
        registers.Define({.name = row.name, .address = row.address, .size = row.size, .access = Access::ReadWrite});
        registers.SetText(row.name, (device.Config().identity.*row.text).value());
    }
    registers.Define({.name = "FlashCommit",
                      .address = commitAddress,
                      .access = Access::ReadWrite,
                      .choices = {{"Commit", commitValue}}});
    registers.OnWrite("FlashCommit", [&device, texts](const RegisterWrite&) {
        for (const IdentityText& row : texts) {
            device.Config().identity.*row.text = device.Registers().GetText(row.name);
        }
    });
}

}  // namespace

void RequireManufacturerMode(Device& device, const std::string& name) {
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
    DefineWord(registers, "FlashMACHigh", 0xB0001100, static_cast<std::uint32_t>(mac >> 32));
    DefineWord(registers, "FlashMACLow", 0xB0001104, static_cast<std::uint32_t>(mac));
    registers.OnWrite("FlashCommit", [&device, &registers](const RegisterWrite&) {
        device.Config().identity.mac = os::MacAddress{registers.Word(registers.AddressOf("FlashMACHigh"))} << 32 |
                                       registers.Word(registers.AddressOf("FlashMACLow"));
    });
    for (const char* name :
         {"FlashManufacturer", "FlashType", "FlashSerial", "FlashMACHigh", "FlashMACLow", "FlashCommit"}) {
        RequireManufacturerMode(device, name);
    }
}

void XFlash::Boot(Device& device) {
    RegisterFile& registers = device.Registers();
    DefineTexts(device, kXTexts, 0x1080050, kFlashCommitWord);
    DefineWord(registers, "FirmwareStorageLocation", 0x10800DC, m_firmwareStorageLocation);
    registers.OnWrite("FirmwareStorageLocation",
                      [this](const RegisterWrite& write) { m_firmwareStorageLocation = write.Integer(); });
    registers.Define({.name = "UserMemory",
                      .address = 0x10800F0,
                      .size = static_cast<std::uint32_t>(m_userMemory.size()),
                      .access = Access::ReadWrite});
    std::ranges::copy(m_userMemory, registers.Memory("UserMemory").begin());
    registers.OnWrite("UserMemory", [this, &registers](const RegisterWrite&) {
        std::ranges::copy(registers.Memory("UserMemory"), m_userMemory.begin());
    });
}

}  // namespace kq::sim
