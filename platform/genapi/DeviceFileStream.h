#pragma once

#include <span>

#include "genapi/Pointer.h"

namespace GenApi {

/// Writes a file on the device through the standard file-access features. Used by one thread.
///
/// Operations answer false when a feature is missing or the device refuses; what the port throws passes through.
class ODevFileStream {
public:
    explicit ODevFileStream(const INodeMap& nodeMap);
    ~ODevFileStream();
    ODevFileStream(const ODevFileStream&) = delete;
    ODevFileStream& operator=(const ODevFileStream&) = delete;

    /// Opens the file that this entry of "FileSelector" names, to be written from its start.
    [[nodiscard]] bool Open(const gcstring& fileName);
    [[nodiscard]] bool Write(std::span<const uint8_t> data);
    /// The device may reject a file only now.
    [[nodiscard]] bool Close();

private:
    bool Attempt(const char* operation, const std::function<void()>& steps);
    void Select(const char* operation);
    void ExecuteSelected();
    size_t WriteBlock(std::span<const uint8_t> data);

    CEnumerationPtr m_fileSelector;
    CEnumerationPtr m_operationSelector;
    CEnumerationPtr m_openMode;
    CEnumerationPtr m_status;
    CCommandPtr m_execute;
    CIntegerPtr m_offset;
    CIntegerPtr m_length;
    CIntegerPtr m_result;
    CRegisterPtr m_buffer;

    gcstring m_fileName;
    bool m_isOpen = false;
    int64_t m_position = 0;
};

}  // namespace GenApi
