#include "redheron/p/FileStore.h"

#include <cinttypes>
#include <filesystem>

#include "driver/device/DriverConfiguration.h"
#include "foundation/ScopeExit.h"
#include "genicam/GenICamAdapter.h"
#include "gige/Failures.h"
#include "os/Files.h"

namespace kq {
namespace {

using Entry = FileExchangeEntry;

/// Far above any camera's memory, and well within the 32 bits in which it counts.
constexpr int64_t kLargestFile = int64_t{256} << 20;

constexpr const char* kNoTarget = "No target file name selected";
constexpr const char* kDeviceError = "The device returned an error: ";
constexpr const char* kCommandFailed = "Failed to execute command";
constexpr const char* kSpecifiedName = "specified file name";

/// Ends an operation with this result, and with its message as it stands in "LastResult".
struct ERefusal : Ekq {
    using Ekq::Ekq;
};

struct NamedNode {
    const char* name;
    bool isBound;
};

std::string SupportText(std::initializer_list<NamedNode> nodes) {
    std::string list;
    for (const auto& [name, isBound] : nodes) {
        list += FormatString("%s%s node: %svalid", list.empty() ? "" : ", ", name, isBound ? "" : "in");
    }
    return "File exchange not supported by this device(" + list + ")";
}

bool IsFailureToWrite(std::error_code failure) {
    return failure == std::errc::no_space_on_device || failure == std::errc::file_too_large ||
           failure == std::errc::io_error || failure.value() == EDQUOT;
}

}  // namespace

int FileStoreCall::Download() const {
    return Run("Failed to download file", [this] {
        CheckFileExchangeSupport();
        const std::string name =
            RequiredText(Entry::SourceFileName, errFileOpenFailed, "No file selected for downloading");
        const std::string path = RequiredText(Entry::DestinationFileName, errInvalidParameter, kNoTarget);
        SaveLocally(path, Fetch(name));
    });
}

int FileStoreCall::Upload() const {
    return Run("Failed to upload file", [this] {
        CheckUploadSupport();
        const std::string path =
            RequiredText(Entry::SourceFileName, errFileOpenFailed, "No file selected for uploading");
        const std::string name = TargetName();
        const LocalFile file(path, kLargestFile);
        if (file.status == LocalFile::Status::NotOpened) {
            throw ERefusal("Could not open the file " + path + " for uploading", errFileOpenFailed);
        }
        if (file.status != LocalFile::Status::Read) {
            throw ERefusal(file.ReadFailureText(), errFileReadFailed);
        }
        const std::vector<uint8_t> bytes = file.Padded();
        m_nodes.command->FromString("NOP");
        WritePath(name, "destination file name");
        m_nodes.bufferSize->SetValue(std::ssize(bytes));
        m_nodes.fileSize->SetValue(std::ssize(file.content));
        Transfer(IsBinary() ? "OpenForBinaryWrite" : "OpenForTextWrite", errInputParameterInvalid,
                 "The device returned an error while opening the file " + name + " on the device: ", [&] {
                     m_nodes.buffer->Set(bytes.data(), std::ssize(bytes));
                 });
    });
}

int FileStoreCall::Install() const {
    return Run("Failed to install file", [this] {
        CheckFileExchangeSupport();
        WritePath(TargetName(), kSpecifiedName);
        RunCommand(m_nodes.install);
    });
}

int FileStoreCall::Execute() const {
    return Run(kCommandFailed, [this] {
        CheckFileExchangeSupport();
        RequireNode(m_nodes.execute, "FileExecute node is invalid. This operation requires a firmware update");
        WritePath(RequiredText(Entry::ExecutionCommand, errInvalidParameter, "No target command selected"), "command");
        RunCommand(m_nodes.execute);
    });
}

int FileStoreCall::UpdateFirmware(const std::function<int(GenApi::ICommand& reset)>& restart) const {
    return Run(kCommandFailed, [&] {
        const std::string isMissing = " node is invalid. This operation requires a firmware update(use old method)";
        CheckFileExchangeSupport();
        RequireNode(m_nodes.prepareFirmwareUpdate, "FilePrepareFirmwareUpdate" + isMissing);
        const GenApi::CCommandPtr reset = GetNodeIfImplemented(m_adapter.NodeMap(), "DeviceReset");
        RequireNode(reset, "DeviceReset" + isMissing);
        WritePath(TargetName(), kSpecifiedName);
        RunCommand(m_nodes.prepareFirmwareUpdate);
        if (const auto error = DeviceError()) {  // it would come back all the same, with its old firmware
            throw ERefusal(kDeviceError + *error, errExecutionFailed);
        }
        if (const int result = restart(*reset); result != errNone) {
            throw ERefusal(FormatString("Failed to update the firmware(%d).\n", result), result);
        }
    });
}

int FileStoreCall::Run(const char* failureText, const std::function<void()>& operation) const try {
    operation();
    return m_outcome.Set(errNone, kNoFileError);
} catch (const ERefusal& refusal) {
    return m_outcome.Set(refusal.Code(), refusal.Message());
} catch (const GenICam::GenericException& exception) {
    LogGenICamException(exception, m_outcome.function, m_outcome.logger);
    return m_outcome.Set(errExecutionFailed, exception.what());
} catch (...) {
    const Ekq exception = CurrentException();
    return m_outcome.Fail(errExecutionFailed,
                          FormatString("%s (%s(%d))", failureText, exception.what(), exception.Code()));
}

void FileStoreCall::CheckFileExchangeSupport() const {
    if (!m_nodes.IsComplete()) {
        const std::string text = SupportText({{"FileCommand", m_nodes.command.IsValid()},
                                              {"FileExchangeBuffer", m_nodes.buffer.IsValid()},
                                              {"FileExchangeBufferSize", m_nodes.bufferSize.IsValid()},
                                              {"FileLastError", m_nodes.lastError.IsValid()},
                                              {"FileSize", m_nodes.fileSize.IsValid()},
                                              {"FileInstall", m_nodes.install.IsValid()},
                                              {"LocalFilePath", m_nodes.path.IsValid()}});
        m_outcome.logger.logError("%s: %s\n", "kq::CRedHERONPFunc::CheckFileExchangeSupport", text.c_str());
        throw ERefusal(text, errFeatureNotAvailable);
    }
}

/// It needs the same nodes, but clients know it by a text that names fewer.
void FileStoreCall::CheckUploadSupport() const {
    RequireNode(m_nodes.IsComplete(), SupportText({{"FileCommand", m_nodes.command.IsValid()},
                                                   {"FileExchangeBuffer", m_nodes.buffer.IsValid()},
                                                   {"FileExchangeBufferSize", m_nodes.bufferSize.IsValid()},
                                                   {"FileLastError", m_nodes.lastError.IsValid()},
                                                   {"LocalFilePath", m_nodes.path.IsValid()}}));
}

void FileStoreCall::RequireNode(bool isBound, const std::string& text) const {
    if (!isBound) {
        m_outcome.logger.logError("%s: %s\n", m_outcome.function, text.c_str());
        throw ERefusal(text, errFeatureNotAvailable);
    }
}

std::string FileStoreCall::RequiredText(Entry entry, int code, const char* refusal) const {
    std::string text = m_outcome.method.EntryAt(entry).ReadString();
    if (text.empty()) {
        throw ERefusal(refusal, code);
    }
    return text;
}

/// The name of a file on the camera. A slash before or after it goes along.
std::string FileStoreCall::TargetName() const {
    std::string name = RequiredText(Entry::DestinationFileName, errInvalidParameter, kNoTarget);
    ToSlashPath(name);
    if (SplitString(name, "/").size() > 1) {
        throw ERefusal("This operation does not support a full path but only a relative file name",
                       errInvalidParameter);
    }
    return name;
}

bool FileStoreCall::IsBinary() const {
    return m_outcome.method.EntryAt(Entry::TransferMode).ReadEnum<FileTransferMode>() == FileTransferMode::Binary;
}

void FileStoreCall::WritePath(const std::string& text, const char* what) const {
    const int64_t longest = GenApi::CRegisterPtr(m_nodes.path)->GetLength() - 1;
    if (std::ssize(text) > longest) {
        throw ERefusal(
            FormatString("The %s length(%zu) exceeds the max. length(%" PRId64 ")", what, text.size(), longest),
            errInvalidParameter);
    }
    m_nodes.path->FromString(text);
}

std::optional<std::string> FileStoreCall::DeviceError() const {
    if (m_nodes.lastError->GetIntValue(/*verify=*/true, /*ignoreCache=*/true) == 0) {
        return std::nullopt;
    }
    return m_nodes.lastError->ToString();
}

/// Has the camera's file open for `moveData`. `refusal` stands before the camera's reason for not opening it.
void FileStoreCall::Transfer(const char* openCommand, int code, const std::string& refusal,
                             const std::function<void()>& moveData) const {
    ScopeExit closeAfterFailure([this] {
        try {
            m_nodes.command->FromString("Close");
        } catch (...) {  // the client hears of the first failure
            LogCurrentFailure(m_outcome.logger, m_outcome.function);
        }
    });
    m_nodes.command->FromString(openCommand);
    if (const auto error = DeviceError()) {
        closeAfterFailure.Dismiss();
        m_nodes.command->FromString("NOP");
        throw ERefusal(refusal + *error, code);
    }
    moveData();
    closeAfterFailure.Dismiss();
    m_nodes.command->FromString("Close");
}

void FileStoreCall::RunCommand(const GenApi::CCommandPtr& command) const {
    constexpr uint32_t kPollInterval_ms = 1000;
    const uint32_t retries = std::max(ReadDriverConfiguration().deviceCommandTimeout_ms / kPollInterval_ms, 1U);
    if (!m_adapter.ExecuteCommandAndWait(command, static_cast<int>(retries), kPollInterval_ms)) {
        const std::string name = GenApi::CNodePtr(command)->GetName();
        throw GenApi::IsWritable(command) ? Ekq(name + " has not finished in time", errTimeout)
                                          : Ekq(name + " cannot be executed", errAccessDenied);
    }
}

std::string FileStoreCall::Fetch(std::string name) const {
    const auto readSize = [](const GenApi::CIntegerPtr& node, bool verify, int64_t largest) {
        const int64_t size = node->GetValue(verify, /*ignoreCache=*/true);
        if (size < 0 || size > largest) {
            throw Ekq(FormatString("The device reports an invalid %s of %" PRId64 " bytes",
                                   GenApi::CNodePtr(node)->GetName().c_str(), size),
                      errOperationFailed);
        }
        return static_cast<size_t>(size);
    };
    m_nodes.command->FromString("NOP");
    ToSlashPath(name);
    WritePath(name, "source file name");
    std::string content;
    Transfer(IsBinary() ? "OpenForBinaryRead" : "OpenForTextRead", errInvalidParameter, kDeviceError, [&] {
        content.resize(readSize(m_nodes.bufferSize, /*verify=*/true, kLargestFile));
        m_nodes.buffer->Get(reinterpret_cast<uint8_t*>(content.data()), std::ssize(content), /*verify=*/false,
                            /*ignoreCache=*/true);
    });
    content.resize(readSize(m_nodes.fileSize, /*verify=*/false, std::ssize(content)));
    return content;
}

/// Text needs no translation on this side. An empty file counts as a failure, and so replaces nothing.
void FileStoreCall::SaveLocally(const std::string& path, const std::string& content) const {
    std::error_code failure;
    if (!content.empty() || !std::filesystem::exists(path, failure)) {
        failure = os::WriteFileAtomically(path, content);
    }
    if (!failure && !content.empty()) {
        return;
    }
    const std::string target = "destination file " + path + " in mode " + (IsBinary() ? "wb" : "wt");
    const ERefusal refusal =
        failure && !IsFailureToWrite(failure)
            ? ERefusal("Could not create or open " + target, errInputParameterInvalid)
            : ERefusal("Could not write " + std::to_string(content.size()) + " bytes to " + target, errOperationFailed);
    m_outcome.logger.logError("%s: %s.\n", m_outcome.function, refusal.what());
    throw refusal;
}

}  // namespace kq
