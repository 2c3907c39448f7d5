#pragma once

#include <functional>
#include <optional>

#include "redheron/FeatureNodes.h"
#include "redheron/FileExchange.h"

namespace kq {

class GenICamAdapter;

/// The features of a -P camera's file store.
struct FileExchangeNodes : NodeRecord {
    using NodeRecord::NodeRecord;

    bool IsComplete() const { return command && buffer && bufferSize && fileSize && path && install && lastError; }

    GenApi::CEnumerationPtr command = Find("FileCommand");
    GenApi::CRegisterPtr buffer = Find("FileExchangeBuffer");
    GenApi::CIntegerPtr bufferSize = Find("FileExchangeBufferSize");
    GenApi::CIntegerPtr fileSize = Find("FileSize");
    GenApi::CStringPtr path = Find("LocalFilePath");
    GenApi::CCommandPtr install = Find("FileInstall");
    GenApi::CCommandPtr execute = Find("FileExecute");
    GenApi::CCommandPtr prepareFirmwareUpdate = Find("FilePrepareFirmwareUpdate");
    GenApi::CEnumerationPtr lastError = Find("FileLastError");
};

/// Serves one call of a "FileExchange" method of a -P camera, on the client's thread. A file crosses whole, through the
/// camera's exchange buffer. Each operation answers the method's result and leaves its text in "LastResult".
/// Operations on one camera must not overlap.
class FileStoreCall {
public:
    FileStoreCall(const FileExchangeNodes& nodes, GenICamAdapter& adapter, const Outcome& outcome)
        : m_nodes(nodes), m_adapter(adapter), m_outcome(outcome) {}

    int Download() const;
    int Upload() const;
    int Install() const;
    int Execute() const;
    /// From a file that is in the store. `restart` executes that command and answers whether the camera came back.
    int UpdateFirmware(const std::function<int(GenApi::ICommand& reset)>& restart) const;

private:
    int Run(const char* failureText, const std::function<void()>& operation) const;
    void CheckFileExchangeSupport() const;
    void CheckUploadSupport() const;
    void RequireNode(bool isBound, const std::string& text) const;

    std::string RequiredText(FileExchangeEntry entry, int code, const char* refusal) const;
    std::string TargetName() const;
    bool IsBinary() const;
    void WritePath(const std::string& text, const char* what) const;
    std::optional<std::string> DeviceError() const;
    void Transfer(const char* openCommand, int code, const std::string& refusal,
                  const std::function<void()>& moveData) const;
    void RunCommand(const GenApi::CCommandPtr& command) const;
    std::string Fetch(std::string name) const;
    void SaveLocally(const std::string& path, const std::string& content) const;

    const FileExchangeNodes& m_nodes;
    GenICamAdapter& m_adapter;
    const Outcome m_outcome;
};

}  // namespace kq
