// DeviceRedHERON: the camera's identity and its user memory.

#include <algorithm>
#include <array>

#include "devices/DeviceRedHERON.h"
#include "foundation/Network.h"
#include "genicam/GenTLPort.h"
#include "gev/Bootstrap.h"
#include "gige/GigEVisionClient.h"
#include "os/ByteCursor.h"
#include "redheron/SRegisters.h"

namespace kq {
namespace {

struct TextRegister {
    uint32_t address;
    uint32_t bootstrapTwin;  ///< the bootstrap register of the same meaning, and length
};

namespace SIdentity {
constexpr TextRegister kManufacturer{0xB0001000, gev::Bootstrap::ManufacturerName};
constexpr TextRegister kType{0xB0001020, gev::Bootstrap::ModelName};
constexpr TextRegister kSerial{0xB00010B0, gev::Bootstrap::SerialNumber};
constexpr uint32_t kMACHigh = 0xB0001100;
constexpr uint32_t kMACLow = 0xB0001104;
constexpr uint32_t kCommit = 0xB0000064;
constexpr uint32_t kCommitValue = 32;
}  // namespace SIdentity

namespace XRegister {
constexpr TextRegister kSerial{0x1080000, gev::Bootstrap::SerialNumber};
constexpr TextRegister kDeviceVersion{0x1080010, gev::Bootstrap::DeviceVersion};
constexpr TextRegister kType{0x1080030, gev::Bootstrap::ModelName};
constexpr uint32_t kCommit = 0x1080050;
constexpr uint32_t kFirmwareStorageLocation = 0x10800DC;
constexpr uint32_t kUserMemory = 0x10800F0;
}  // namespace XRegister

size_t LengthOf(TextRegister target) {
    return GigEVision::GetBootstrapRegisterLength(target.bootstrapTwin);
}

constexpr int kUserMemorySize = 512;
constexpr int32_t kFirstFirmwareWithUserMemory = 0x10003C0;

}  // namespace

/// Writes the open camera's registers. A failure is logged and remembered, and the next write is tried all the same.
class DeviceRedHERON::FlashWriter {
public:
    FlashWriter(const DeviceRedHERON& device, const char* function) : m_device(device), m_function(function) {}

    int Result() const { return m_failed ? errOperationFailed : errNone; }

    GenTL::GC_ERROR Write(uint32_t address, std::span<const uint8_t> bytes) {
        size_t size = bytes.size();
        const GenTL::GC_ERROR status = Producer().pGCWritePort_(m_device.m_hPort, address, bytes.data(), &size);
        m_failed |= status != GenTL::GC_ERR_SUCCESS;
        return status;
    }

    /// `purpose` completes "Failed to".
    bool WriteWord(uint32_t address, uint32_t value, const char* purpose) {
        std::array<uint8_t, sizeof value> bytes{};
        os::ByteWriter(bytes, std::endian::big).U32(value);
        const GenTL::GC_ERROR status = Write(address, bytes);
        if (status != GenTL::GC_ERR_SUCCESS) {
            m_device.Logger().logError("%s: ERROR: Failed to %s(%d).\n", m_function, purpose, status);
        }
        return status == GenTL::GC_ERR_SUCCESS;
    }

    /// The text fits: WriteIdentity has refused any that does not.
    void WriteStringRegister(TextRegister target, std::string_view text) {
        std::vector<uint8_t> bytes;
        os::ByteWriter(bytes, std::endian::big).Text(text, LengthOf(target));
        if (const GenTL::GC_ERROR status = Write(target.address, bytes); status != GenTL::GC_ERR_SUCCESS) {
            m_device.Logger().logError("%s: ERROR: Failed to write %zu bytes to device(%d) at address 0x%x.\n",
                                       "kq::DeviceRedHERON::WriteStringRegister", bytes.size(), status, target.address);
        }
    }

private:
    const DeviceRedHERON& m_device;
    const char* m_function;
    bool m_failed = false;
};

struct DeviceRedHERON::IdentityText {
    TextRegister target;
    std::string_view text;
};

/// A method exists only for the kinds of camera that it fits, so the operations need not ask again.
void DeviceRedHERON::RegisterIdentityFunctions() {
    using Own = GigEDeviceEntry;
    const bool isS = m_deviceType == DeviceType::RedHERON_S;
    const bool isX = IsXType(m_deviceType);
    if (m_configuration.offerSetSerialAndType && (isS || isX)) {
        AddMethod<&DeviceRedHERON::SetSerialAndTypeStub>(List(), *this,
                                                         {"SetSerialAndType@iss", Own::SetSerialAndType});
    }
    if (m_configuration.offerSetManufacturerAndMAC && isS) {
        AddMethod<&DeviceRedHERON::SetManufacturerAndMACStub>(
            List(), *this, {"SetManufacturerAndMACFunction@iss", Own::SetManufacturerAndMAC});
    }
    if (m_configuration.offerSetFirmwareStorageLocation && isX) {
        AddMethod<&DeviceRedHERON::SetFirmwareStorageLocationStub>(
            List(), *this, {"SetFirmwareStorageLocation@ii", Own::SetFirmwareStorageLocation});
    }
    if (m_configuration.offerSetDeviceVersion && isX) {
        AddMethod<&DeviceRedHERON::SetDeviceVersionStub>(List(), *this, {"SetDeviceVersion@is", Own::SetDeviceVersion});
    }
}

template <typename Operation>
int DeviceRedHERON::RunIdentityStub(const char* stub, const MethodCall& call,
                                    std::initializer_list<ValueType> parameters, const Operation& operation) {
    if (call.parameters.size() < parameters.size()) {
        Logger().logError("%s: ERROR!!! Too few parameters(got %zu, need %zu).\n", stub, call.parameters.size(),
                          parameters.size());
        return errParameterCountMismatch;
    }
    const auto fits = [](ValueType wanted, const ParameterCell& cell) {
        return cell.kind == wanted && (wanted != ValueType::String || cell.value.text != nullptr);
    };
    if (!std::equal(parameters.begin(), parameters.end(), call.parameters.begin(), fits)) {
        Logger().logError("%s: ERROR!!! Input parameter invalid.\n", stub);
        return errInputParameterInvalid;
    }
    try {
        return operation(call.parameters);
    } catch (const Ekq&) {
        LogCurrentException(Logger(), stub);
        return errInternalError;
    }
}

int DeviceRedHERON::SetSerialAndTypeStub(const MethodCall& call) {
    return RunIdentityStub("kq::DeviceRedHERON::SetSerialAndTypeStub", call, {ValueType::String, ValueType::String},
                           [this](auto cells) { return SetSerialAndType(cells[0].value.text, cells[1].value.text); });
}

int DeviceRedHERON::SetManufacturerAndMACStub(const MethodCall& call) {
    return RunIdentityStub(
        "kq::DeviceRedHERON::SetManufacturerAndMACStub", call, {ValueType::String, ValueType::String},
        [this](auto cells) { return SetManufacturerAndMAC(cells[0].value.text, cells[1].value.text); });
}

int DeviceRedHERON::SetFirmwareStorageLocationStub(const MethodCall& call) {
    return RunIdentityStub("kq::DeviceRedHERON::SetFirmwareStorageLocationStub", call, {ValueType::Int},
                           [this](auto cells) { return SetFirmwareStorageLocation(cells[0].value.i32); });
}

int DeviceRedHERON::SetDeviceVersionStub(const MethodCall& call) {
    return RunIdentityStub("kq::DeviceRedHERON::SetDeviceVersionStub", call, {ValueType::String},
                           [this](auto cells) { return SetDeviceVersion(cells[0].value.text); });
}

bool DeviceRedHERON::FitsItsRegister(const char* function, const IdentityText& text) const {
    if (text.text.size() <= LengthOf(text.target)) {
        return true;
    }
    Logger().logError("%s: ERROR!!! %zu bytes do not fit the %zu of the register at 0x%x.\n", function,
                      text.text.size(), LengthOf(text.target), text.target.address);
    return false;
}

/// Opens the camera, unlocks its flash memory for the texts and `writeWords`, and commits. A camera that does not open
/// fails the writes. A text longer than its register is refused before the camera is touched: cut, it would become the
/// camera's identity while the caller took the whole text for stored.
int DeviceRedHERON::WriteIdentity(const char* function, std::initializer_list<IdentityText> texts,
                                  const std::function<void(FlashWriter&)>& writeWords) {
    constexpr const char* kCommitPurpose = "apply changes to flash";
    if (!std::ranges::all_of(texts, [&](const IdentityText& text) { return FitsItsRegister(function, text); })) {
        Entry(DeviceEntry::HWUpdateResult).WriteInt(HWUpdateResult::SetIDError);
        return errValTooLarge;
    }
    const auto write = [&](FlashWriter& flash) {
        for (const IdentityText& text : texts) {
            flash.WriteStringRegister(text.target, text.text);
        }
        if (writeWords) {
            writeWords(flash);
        }
    };
    const CLockScope lock(m_lock);
    if (IsOpenOrAttached()) {
        return errDeviceBusy;
    }
    const OpenScope open(*this, DesiredAccess());
    FlashWriter flash(*this, function);
    if (IsXType(m_deviceType)) {
        write(flash);
        flash.WriteWord(XRegister::kCommit, m_configuration.flashCommitWord, kCommitPurpose);
    } else if (flash.WriteWord(SRegister::kManufacturerMode, m_configuration.manufacturerModeKey,
                               "switch to manufacturer mode")) {
        write(flash);
        const GVCPTimeoutScope patience(kFlashTimeout_ms, m_hDev, Logger());
        flash.WriteWord(SIdentity::kCommit, SIdentity::kCommitValue, kCommitPurpose);
        flash.WriteWord(SRegister::kManufacturerMode, 0, "switch off manufacturer mode");
    } else {
        Entry(DeviceEntry::HWUpdateResult).WriteInt(HWUpdateResult::FirmwareUpdateError);
    }
    return flash.Result();
}

int DeviceRedHERON::SetSerialAndType(const std::string& serial, const std::string& type) {
    const bool isX = IsXType(m_deviceType);
    return WriteIdentity(
        "kq::DeviceRedHERON::SetSerialAndType",
        {{isX ? XRegister::kSerial : SIdentity::kSerial, serial}, {isX ? XRegister::kType : SIdentity::kType, type}});
}

int DeviceRedHERON::SetManufacturerAndMAC(const std::string& manufacturer, const std::string& macText) {
    constexpr const char* kFunction = "kq::DeviceRedHERON::SetManufacturerAndMAC";
    const uint64_t mac = MACFromString(macText);
    if (mac == 0) {
        Logger().logError("%s: ERROR!!! Input parameter invalid.\n", kFunction);
        return errInputParameterInvalid;
    }
    const std::string& name = manufacturer == "kq" ? m_configuration.manufacturerName : manufacturer;
    return WriteIdentity(kFunction, {{SIdentity::kManufacturer, name}}, [&](FlashWriter& flash) {
        flash.WriteWord(SIdentity::kMACHigh, static_cast<uint32_t>(mac >> 32), "write upper 4 bytes of MAC address");
        flash.WriteWord(SIdentity::kMACLow, static_cast<uint32_t>(mac), "write lower 4 bytes of MAC address");
    });
}

int DeviceRedHERON::SetDeviceVersion(const std::string& version) {
    return WriteIdentity("kq::DeviceRedHERON::SetDeviceVersion", {{XRegister::kDeviceVersion, version}});
}

int DeviceRedHERON::SetFirmwareStorageLocation(int32_t location) {
    const OpenScope open(*this, DeviceAccess::Control);
    if (!open) {
        return errAccessDenied;
    }
    FlashWriter flash(*this, "kq::DeviceRedHERON::SetFirmwareStorageLocation");
    flash.WriteWord(XRegister::kFirmwareStorageLocation, static_cast<uint32_t>(location),
                    "apply changes to firmware storage location");
    return flash.Result();
}

int DeviceRedHERON::GetUserDataMemorySize() const {
    const bool hasMemory =
        IsXType(m_deviceType) && Entry(DeviceEntry::FirmwareVersion).ReadInt() >= kFirstFirmwareWithUserMemory;
    return hasMemory ? kUserMemorySize : 0;
}

void DeviceRedHERON::ReadUserData() {
    constexpr const char* kFunction = "kq::DeviceRedHERON::UpdatePropsCustom";
    std::vector<uint8_t> image(GetUserDataMemorySize());
    size_t size = image.size();
    if (image.empty()) {
        return;
    }
    if (const OpenScope open(*this, DeviceAccess::Read); !open) {
        Logger().logError("%s(%d): No access to device. Cannot read user data entries\n", kFunction, __LINE__);
        return;
    } else if (const GenTL::GC_ERROR status =
                   Producer().pGCReadPort_(m_hPort, XRegister::kUserMemory, image.data(), &size);
               status != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: Failed to read %zu bytes of user data(status: %d).\n", kFunction, image.size(), status);
        return;
    }
    CreateUserDataFeatures(image);
    const ComponentRef capabilities = Entry(DeviceEntry::Capabilities);
    capabilities.WriteInt(capabilities.ReadInt() | DeviceCapability::NonVolatileUserData);
}

int DeviceRedHERON::WriteToHardware(std::span<const uint8_t> image) {
    constexpr const char* kFunction = "kq::DeviceRedHERON::WriteToHardware";
    if (!IsXType(m_deviceType)) {
        return errNotSupportedByDeviceType;
    }
    const CLockScope lock(m_lock);
    if (IsOpenOrAttached()) {
        return errDeviceBusy;
    }
    const OpenScope open(*this, DesiredAccess());
    const GVCPTimeoutScope patience(kFlashTimeout_ms, m_hDev, Logger());
    FlashWriter flash(*this, kFunction);
    if (const GenTL::GC_ERROR status = flash.Write(XRegister::kUserMemory, image); status != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: ERROR: Failed to write %zu bytes of user data to device(%d) at address 0x%x.\n",
                          kFunction, image.size(), status, XRegister::kUserMemory);
    }
    return flash.Result();
}

}  // namespace kq
