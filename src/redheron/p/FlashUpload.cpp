// CRedHERONSFunc: a description or an FPGA file goes straight into the camera's flash memory. A camera may not survive
// half of that, so whatever can be checked is checked before the first sector is erased.

#include "driver/device/DriverConfiguration.h"
#include "genicam/GenICamAdapter.h"
#include "genicam/GenICamURLParser.h"
#include "gev/Bootstrap.h"
#include "gige/GigEVisionClient.h"
#include "os/ByteCursor.h"
#include "redheron/FileExchange.h"
#include "redheron/SRegisters.h"
#include "redheron/standard/RedHERONSFunc.h"

namespace kq {
namespace {

using FileType = CRedHERONSFunc::FlashFileType;
using GenTL::GC_ERR_SUCCESS;

constexpr const char* kUpload = "kq::CRedHERONSFunc::OnDoFileUpload";

constexpr GVCPTimeoutScope::LogTexts kTimeoutTexts{
    .raising = kUpload,
    .restoring = kUpload,
    .readArguments =
        "( m_pDeviceRedHERON->GetDeviceHandle(), GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, 0, "
        "&oldGVCPMessageChannelTimeout, &bufSize )",
    .raiseArguments =
        "( m_pDeviceRedHERON->GetDeviceHandle(), GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, "
        "&tempGVCPMessageChannelTimeout, sizeof(tempGVCPMessageChannelTimeout) )",
    .restoreArguments =
        "( m_pDeviceRedHERON->GetDeviceHandle(), GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, "
        "&oldGVCPMessageChannelTimeout, sizeof(oldGVCPMessageChannelTimeout) )"};

/// Ends the upload with this result; its message is for "LastResult" and for the log of `function`.
struct EFlash : Ekq {
    explicit EFlash(const std::string& text, int code = errOperationFailed, const char* reporter = kUpload)
        : Ekq("ERROR: " + text, code), function(reporter) {}

    const char* function;
};

/// Where the camera tells that its description is.
struct Location {
    uint32_t bootstrapAddress;
    std::string url;
};

FileType FileTypeOf(const std::string& path) {
    if (path.empty()) {
        throw EFlash("No file selected for uploading", errFileOpenFailed);
    }
    if (EndsWithNoCase(path, ".xml") || EndsWithNoCase(path, ".zip")) {
        return FileType::Description;
    }
    if (!EndsWithNoCase(path, ".fpg")) {
        throw EFlash("Invalid file type selected for uploading", errInvalidParameter);
    }
    return FileType::FPGA;
}

std::vector<Location> LocationsOf(const LocalFile& file, uint32_t address, const std::string& downloadLocation) {
    const std::string name = BareFileName(file.path);
    if (name.find_first_of(";?") != std::string::npos || SplitString(name, ".").size() < 2) {
        throw EFlash("The file name " + name + " cannot stand in a URL", errInvalidParameter);
    }
    std::vector<Location> locations = {
        {gev::Bootstrap::FirstUrl, FormatString("Local:%s;%x;%jx", name.c_str(), address, file.size)},
        {gev::Bootstrap::SecondUrl, downloadLocation + name}};
    for (const auto& [bootstrapAddress, url] : locations) {
        if (url.size() >= GigEVision::GetBootstrapRegisterLength(bootstrapAddress)) {
            throw EFlash("The URL " + url + " is too long for the device", errInvalidParameter);
        }
    }
    return locations;
}

/// The camera opens with what it finds in its flash: a file that the driver could not read would leave it unusable.
void CheckDescription(const LocalFile& file, const LogMsgWriter& logger) {
    if (const std::string fault = DescriptionFault(file.path, file.content, logger); !fault.empty()) {
        throw EFlash("File " + file.path + " holds no description that the device could be opened with (" + fault + ")",
                     errFileReadFailed);
    }
}

void CheckFirmwareVersion(const GenApi::CStringPtr& node) {
    constexpr uint64_t kFirstSupported = 10002;
    constexpr uint64_t kFirstUpdatable = 9200;
    if (!node) {
        throw EFlash("Failed to establish access to DeviceFirmwareVersion feature");
    }
    if (!GenApi::IsReadable(node)) {
        throw EFlash("No read access for DeviceFirmwareVersion feature");
    }
    const std::string text = node->GetValue();
    uint64_t version = 0;
    if (HexStringToUInt64(text, version, /*isHex=*/false) != 0) {
        throw EFlash("Failed to convert DeviceFirmwareVersion feature to 64 bit integer(string value: " + text + ")");
    }
    if (version < kFirstSupported) {
        const std::string verdict =
            version >= kFirstUpdatable
                ? "supports a deprecated firmware update procedure that this driver does not support"
                : "does not support firmware update";
        throw EFlash("This device " + verdict + ". Min version required: 010002, version detected: " + text,
                     errFeatureNotAvailable);
    }
}

/// The camera in manufacturer mode, for one scope. Every failure is thrown as EFlash.
class UnlockedFlash : Scope {
public:
    UnlockedFlash(GenTL::PORT_HANDLE hPort, uint32_t key, const LogMsgWriter& logger)
        : m_hPort(hPort), m_logger(logger) {
        if (const GenTL::GC_ERROR status = WriteWord(SRegister::kManufacturerMode, key); status != GC_ERR_SUCCESS) {
            throw EFlash(FormatString("Failed to switch to manufacturer mode(%d)", status));
        }
    }

    ~UnlockedFlash() {
        const GenTL::GC_ERROR status = m_isUnlocked ? WriteWord(SRegister::kManufacturerMode, 0) : GC_ERR_SUCCESS;
        if (status != GC_ERR_SUCCESS) {
            m_logger.logError("%s: ERROR: Failed to switch off manufacturer mode(%d).\n", kUpload, status);
        }
    }

    /// A restart has ended the mode.
    void NoteRestart() { m_isUnlocked = false; }

    void EraseFlashSectors(std::span<const uint32_t> sectors) const {
        for (size_t index = 0; index < sectors.size(); ++index) {
            if (const GenTL::GC_ERROR status = WriteWord(SRegister::kErase, sectors[index]); status != GC_ERR_SUCCESS) {
                throw EFlash(FormatString("Failed to erase flash page %zu(zero-based)(%d)", index, status));
            }
        }
    }

    void WriteAndVerify(uint32_t address, const std::vector<uint8_t>& image) const {
        if (const GenTL::GC_ERROR status = Write(address, image); status != GC_ERR_SUCCESS) {
            throw EFlash(FormatString("Failed to upload the file to flash(%d)", status));
        }
        std::vector<uint8_t> copy(image.size());
        size_t size = copy.size();
        if (const GenTL::GC_ERROR status = Producer().pGCReadPort_(m_hPort, address, copy.data(), &size);
            status != GC_ERR_SUCCESS) {
            throw EFlash(FormatString("Failed to download the uploaded file for verification(%d)", status));
        }
        if (size != image.size() || copy != image) {
            throw EFlash("The file uploaded file and the file downloaded for verification don't match. Try again");
        }
    }

    void DoDescriptionFileUpdate(std::span<const Location> locations) const {
        for (const Location& location : locations) {
            WriteURLRegister(location);
        }
        if (const GenTL::GC_ERROR status = WriteWord(SRegister::kSaveDescription, 1); status != GC_ERR_SUCCESS) {
            throw SaveFailure(status, "kq::CRedHERONSFunc::DoDescriptionFileUpdate");
        }
    }

    static EFlash SaveFailure(int status, const char* function) {
        return EFlash(FormatString("Failed to save the changes applied to flash(%d)", status), errOperationFailed,
                      function);
    }

private:
    GenTL::GC_ERROR Write(uint32_t address, std::span<const uint8_t> bytes) const {
        size_t size = bytes.size();
        return Producer().pGCWritePort_(m_hPort, address, bytes.data(), &size);
    }

    GenTL::GC_ERROR WriteWord(uint32_t address, uint32_t value) const {
        std::array<uint8_t, sizeof value> bytes{};
        os::ByteWriter(bytes, std::endian::big).U32(value);
        return Write(address, bytes);
    }

    void WriteURLRegister(const Location& location) const {
        const uint32_t offset = location.bootstrapAddress;
        std::vector<uint8_t> block;
        os::ByteWriter(block, std::endian::big).Text(location.url, GigEVision::GetBootstrapRegisterLength(offset));
        if (const GenTL::GC_ERROR status = Write(SRegister::kBootstrapCopy + offset, block); status != GC_ERR_SUCCESS) {
            throw EFlash(FormatString("Failed to write URL to device(%d) at address 0x%x.\n", status, offset),
                         errOperationFailed, "kq::CRedHERONSFunc::WriteURLRegister");
        }
    }

    const GenTL::PORT_HANDLE m_hPort;
    const LogMsgWriter& m_logger;
    bool m_isUnlocked = true;
};

}  // namespace

int CRedHERONSFunc::OnDoFileUpload(const MethodCall& call) {
    const Outcome outcome{call.method, Logger(), kUpload};
    const std::lock_guard lock(m_flashLock);
    try {
        if (!Producer().IsLoaded() || !Producer().pTLIKQ_DevSetParam_) {
            throw EFlash("GenTL producer " + Producer().GetLibraryPath() +
                             " does not support this feature(custom symbol could not be located)",
                         errFeatureNotAvailable);
        }
        const std::string path = call.method.EntryAt(FileExchangeEntry::SourceFileName).ReadString();
        const FileType type = FileTypeOf(path);
        const LocalFile file(path, GetFlashSectorTable(type).size() * kFlashSectorSize);
        if (const int refusal = CheckFlashFile(file, outcome, "ERROR: Cannot open file "); refusal != errNone) {
            return refusal;
        }
        WriteToFlash(type, file);
        return outcome.Set(errNone, kNoFileError);
    } catch (const EFlash& failure) {
        return Outcome{call.method, Logger(), failure.function}.Fail(failure.Code(), failure.Message());
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kUpload, Logger());
        return outcome.Set(errOperationFailed, exception.what());
    } catch (...) {
        const Ekq exception = CurrentException();
        return outcome.Fail(errOperationFailed,
                            FormatString("ERROR: Failed to upload file (%s(%d))", exception.what(), exception.Code()));
    }
}

void CRedHERONSFunc::WriteToFlash(FileType type, const LocalFile& file) {
    const DriverConfiguration configuration = ReadDriverConfiguration();
    const std::vector<uint32_t> sectors = GetFlashSectorTable(type);
    const std::vector<uint8_t> image = file.Padded();
    std::vector<Location> locations;
    if (type == FileType::Description) {
        locations = LocationsOf(file, sectors.front(), configuration.descriptionDownloadLocation);
        CheckDescription(file, Logger());
    } else {
        CheckFirmwareVersion(NodeMap().GetNode("DeviceFirmwareVersion"));
    }

    std::optional<GVCPTimeoutScope> patience;  // outlasts the mode, for a camera that is still busy
    UnlockedFlash flash(Device().GetPortHandle(), configuration.manufacturerModeKey, Logger());
    patience.emplace(kFlashTimeout_ms, Device().GetDeviceHandle(), Logger(), kTimeoutTexts);
    flash.EraseFlashSectors(sectors);
    flash.WriteAndVerify(sectors.front(), image);
    if (type == FileType::Description) {
        flash.DoDescriptionFileUpdate(locations);
        Device().UpdateXMLDescriptionSublists();  // else the next open would read it with the old name and length
        return;
    }
    patience.reset();
    if (const int result = ExecuteSaveCommandAndWait(SRegister::kFPGACommand, SRegister::kSaveFPGA);
        result != errNone) {
        throw result == errTimeout ? EFlash(FormatString("The device has not come back after its reset(%d)", result))
                                   : UnlockedFlash::SaveFailure(result, kUpload);
    }
    flash.NoteRestart();
}

}  // namespace kq
