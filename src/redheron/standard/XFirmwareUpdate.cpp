// CRedHERONXFunc: the firmware goes into a file on the camera, which then copies it into its flash memory.

#include "foundation/ScopeExit.h"
#include "genapi/DeviceFileStream.h"
#include "gige/Failures.h"
#include "os/ByteCursor.h"
#include "redheron/FileExchange.h"
#include "redheron/standard/RedHERONXFunc.h"

namespace kq {
namespace {

constexpr const char* kUpdateFirmware = "kq::CRedHERONXFunc::UpdateFirmware";

/// For the catch block of a method.
int LogEscapedException(const Outcome& outcome) {
    try {
        throw;
    } catch (const Ekq&) {
        return LogCurrentFailure(outcome.logger, outcome.function, {"ERROR: Failed to upload file (", ")."});
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, outcome.function, outcome.logger);
    } catch (const std::exception& exception) {
        outcome.logger.logError("%s: ERROR: Failed to upload file (STL exception: %s).\n", outcome.function,
                                exception.what());
    }
    return errOperationFailed;
}

}  // namespace

int CRedHERONXFunc::OnDoFileUpload(const MethodCall& call) {
    const Outcome outcome{call.method, Logger(), "kq::CRedHERONXFunc::OnDoFileUpload"};
    try {
        const std::string path = call.method.EntryAt(FileExchangeEntry::SourceFileName).ReadString();
        if (path.empty()) {
            return outcome.Fail(errFileOpenFailed, "ERROR: No file selected for uploading");
        }
        const LocalFile file(path, INT32_MAX);
        const int refusal = CheckFlashFile(file, outcome, "ERROR: Can not open file ");
        return refusal != errNone ? refusal : UpdateFirmware(call.method, os::AsBytes(file.content), false);
    } catch (...) {
        return LogEscapedException(outcome);
    }
}

int CRedHERONXFunc::OnDoFirmwareUpdate(const MethodCall& call) {
    const Outcome outcome{call.method, Logger(), "kq::CRedHERONXFunc::OnDoFirmwareUpdate"};
    try {
        const std::vector<uint8_t> firmware = call.method.EntryAt(FileExchangeEntry::TransferBuffer).ReadBinary();
        return firmware.empty() ? outcome.Fail(errFileReadFailed, "ERROR: Transfer buffer is empty")
                                : UpdateFirmware(call.method, firmware, true);
    } catch (...) {
        return LogEscapedException(outcome);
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
    return result == errNone
               ? Outcome{method, Logger(), kUpdateFirmware}.Set(errNone, "File successfully uploaded to device")
               : result;
}

int CRedHERONXFunc::UploadFirmware(ComponentRef method, std::span<const uint8_t> firmware) const {
    const Outcome outcome{method, Logger(), kUpdateFirmware};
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
    const Outcome outcome{method, Logger(), kUpdateFirmware};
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
    const Outcome outcome{method, Logger(), kUpdateFirmware};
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
