// CRedHERONXFunc: the firmware goes into a file on the camera, which then copies it into its flash memory.

#include <filesystem>

#include "foundation/ScopeExit.h"
#include "genapi/DeviceFileStream.h"
#include "gige/Failures.h"
#include "os/ByteCursor.h"
#include "os/Files.h"
#include "redheron/standard/RedHERONXFunc.h"

namespace kq {
namespace {

constexpr const char* kUpdateFirmware = "kq::CRedHERONXFunc::UpdateFirmware";

/// Tells the client in "LastResult", and the log. Each function answers the code that it was given.
struct Outcome {
    ComponentRef method;
    const LogMsgWriter& logger;
    const char* function = kUpdateFirmware;

    int Set(int code, const std::string& text) const {
        method.EntryAt(FileExchangeEntry::LastResult).WriteString(text);
        return code;
    }

    int Fail(int code, const std::string& text, const char* lineEnd = ".") const {
        logger.logError("%s: %s%s\n", function, text.c_str(), lineEnd);
        return Set(code, text);
    }

    /// For a catch block.
    int FailByException(int code, const std::string& text) const {
        LogCurrentFailure(logger, function, {(text + "(").c_str(), ")."});
        return Set(code, text);
    }

    /// For the catch block of a method.
    int LogEscapedException() const {
        try {
            throw;
        } catch (const Ekq&) {
            return LogCurrentFailure(logger, function, {"ERROR: Failed to upload file (", ")."});
        } catch (const GenICam::GenericException& exception) {
            LogGenICamException(exception, function, logger);
        } catch (const std::exception& exception) {
            logger.logError("%s: ERROR: Failed to upload file (STL exception: %s).\n", function, exception.what());
        }
        return errOperationFailed;
    }
};

}  // namespace

int CRedHERONXFunc::OnDoFileUpload(const MethodCall& call) {
    const Outcome outcome{call.method, Logger(), "kq::CRedHERONXFunc::OnDoFileUpload"};
    try {
        const std::string path = call.method.EntryAt(FileExchangeEntry::SourceFileName).ReadString();
        if (path.empty()) {
            return outcome.Fail(errFileOpenFailed, "ERROR: No file selected for uploading");
        }
        std::error_code noFile;
        const uintmax_t size = std::filesystem::file_size(path, noFile);
        std::string firmware;
        const std::error_code failure = noFile ? noFile : os::ReadFile(path, firmware);
        if (noFile || failure == std::errc::permission_denied) {
            return outcome.Fail(errFileOpenFailed, "ERROR: Can not open file " + path + ".");
        }
        if (failure) {
            return outcome.Set(errFileReadFailed,
                               FormatString("Failed to read %ju bytes from file %s", size, path.c_str()));
        }
        if (firmware.empty()) {
            return outcome.Fail(errFileReadFailed, "ERROR: File " + path + " does not contain any data.");
        }
        return UpdateFirmware(call.method, os::AsBytes(firmware), false);
    } catch (...) {
        return outcome.LogEscapedException();
    }
}

int CRedHERONXFunc::OnDoFirmwareUpdate(const MethodCall& call) {
    const Outcome outcome{call.method, Logger(), "kq::CRedHERONXFunc::OnDoFirmwareUpdate"};
    try {
        const std::vector<uint8_t> firmware = call.method.EntryAt(FileExchangeEntry::TransferBuffer).ReadBinary();
        return firmware.empty() ? outcome.Fail(errFileReadFailed, "ERROR: Transfer buffer is empty")
                                : UpdateFirmware(call.method, firmware, true);
    } catch (...) {
        return outcome.LogEscapedException();
    }
}

int CRedHERONXFunc::UpdateFirmware(ComponentRef method, std::span<const uint8_t> firmware, bool reset) {
    const int interval_ms = Driver().Lists().system.ChildAt(GigESystemEntry::FeaturePollingInterval).ReadInt();
    const bool wasPolling = Adapter().EnablePollingThread(false, 0);
    const ScopeExit resumePolling([&] { Adapter().EnablePollingThread(wasPolling, interval_ms); });

    int result = UploadFirmware(method, firmware);
    if (result == errNone) {
        result = FlashFirmware(method);
    }
    if (result == errNone && reset) {
        result = RestartCamera(method);
    }
    return result == errNone ? Outcome{method, Logger()}.Set(errNone, "File successfully uploaded to device") : result;
}

int CRedHERONXFunc::UploadFirmware(ComponentRef method, std::span<const uint8_t> firmware) const {
    const Outcome outcome{method, Logger()};
    const char* failure = "ERROR: Cannot open file on device";
    try {
        GenApi::ODevFileStream file(NodeMap());
        if (file.Open("DeviceFirmware")) {
            failure = "ERROR: Failed to upload file to device";
            if (file.Write(firmware) && file.Close()) {
                return errNone;
            }
        }
    } catch (const ETransportLayer&) {
        return outcome.FailByException(errFileReadFailed, failure);
    }
    return outcome.Fail(errFileReadFailed, failure);
}

int CRedHERONXFunc::FlashFirmware(ComponentRef method) const {
    constexpr const char* kFailure = "ERROR: Failed to write firmware to non-volatile memory";
    constexpr int kRetryCount = 30;
    constexpr uint32_t kRetryInterval_ms = 3000;
    const Outcome outcome{method, Logger()};
    const GenApi::CEnumerationPtr pOperation = NodeMap().GetNode("FileOperationSelector");
    const GenApi::CCommandPtr pExecute = NodeMap().GetNode("FileOperationExecute");
    const GenApi::CEnumerationPtr pStatus = NodeMap().GetNode("FileOperationStatus");
    try {
        pOperation->FromString("KqFlashWrite");
        const bool succeeded = Adapter().ExecuteCommandAndWait(pExecute, kRetryCount, kRetryInterval_ms) &&
                               pStatus->ToString(false, /*ignoreCache=*/true) == "Success";
        return succeeded ? errNone : outcome.Fail(errExecutionFailed, kFailure);
    } catch (...) {
        return outcome.FailByException(errExecutionFailed, kFailure);
    }
}

int CRedHERONXFunc::RestartCamera(ComponentRef method) {
    const std::string advice = " Please disconnect the device from the power supply now and close the driver";
    const Outcome outcome{method, Logger()};
    const GenApi::CCommandPtr pReset = GetNodeIfImplemented(NodeMap(), "DeviceReset");
    if (!pReset) {
        return outcome.Fail(errFeatureNotAvailable, "ERROR: DeviceReset node is invalid." + advice, "");
    }
    EnableErrorListener(false);  // for good: the client opens the new firmware afresh
    try {
        if (!ExecuteBriefCommand(pReset)) {
            return outcome.Fail(errExecutionFailed, "ERROR: Failed to reset the device." + advice);
        }
    } catch (...) {
        return outcome.FailByException(errExecutionFailed, "ERROR: Failed to reset device");
    }
    const int result = WaitForDeviceAfterReset();
    return result == errNone ? errNone
                             : outcome.Fail(result, FormatString("Failed to update the firmware(%d)", result));
}

}  // namespace kq
