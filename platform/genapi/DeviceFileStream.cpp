/*
 * Writes a device file by setting selector features, executing a command and polling until it is
 * done. Open, Write and Close run their steps through Attempt, which turns node map exceptions
 * into false. Open must succeed before Write; the position then carries over from one Write to the
 * next until the file is opened anew.
 */
#include "genapi/DeviceFileStream.h"

#include <algorithm>
#include <chrono>
#include <log4cpp/Category.hh>
#include <thread>
#include <utility>

#include "genapi/Log.h"

namespace GenApi {
namespace {

constexpr std::chrono::seconds kOperationTimeout{60};  // opening a file may erase flash memory
constexpr std::chrono::milliseconds kDoneInterval{1};
constexpr int64_t kWordSize = 4;

log4cpp::Category& Logger() {
    return GenICam::CLog::GetLogger("GenApi.FileAccess");
}

}  // namespace

// A missing node leaves an empty pointer, which throws on first use, inside Attempt. The nodes are
// borrowed, so the map must outlive this object, destructor included.
ODevFileStream::ODevFileStream(const INodeMap& nodeMap)
    : m_fileSelector(nodeMap.GetNode("FileSelector")),
      m_operationSelector(nodeMap.GetNode("FileOperationSelector")),
      m_openMode(nodeMap.GetNode("FileOpenMode")),
      m_status(nodeMap.GetNode("FileOperationStatus")),
      m_execute(nodeMap.GetNode("FileOperationExecute")),
      m_offset(nodeMap.GetNode("FileAccessOffset")),
      m_length(nodeMap.GetNode("FileAccessLength")),
      m_result(nodeMap.GetNode("FileOperationResult")),
      m_buffer(nodeMap.GetNode("FileAccessBuffer")) {}

ODevFileStream::~ODevFileStream() {
    try {
        std::ignore = Close();
    } catch (...) {  // the port is gone, and the file with it
    }
}

bool ODevFileStream::Open(const gcstring& fileName) {
    if (m_isOpen) {
        return false;
    }
    m_fileName = fileName;
    m_position = 0;
    m_isOpen = Attempt("open", [&] {
        Select("Open");
        m_openMode->FromString("Write");
        ExecuteSelected();
    });
    return m_isOpen;
}

// Ends because WriteBlock returns at least 1 or throws. After a failure the file stays open, and
// earlier blocks may have been written already.
bool ODevFileStream::Write(std::span<const uint8_t> data) {
    return m_isOpen && Attempt("write", [&] {
               Select("Write");
               while (!data.empty()) {
                   data = data.subspan(WriteBlock(data));
               }
           });
}

// The flag is cleared first, so a failed close is not tried again, not even by the destructor.
bool ODevFileStream::Close() {
    return std::exchange(m_isOpen, false) && Attempt("close", [&] {
               Select("Close");
               ExecuteSelected();
           });
}

bool ODevFileStream::Attempt(const char* operation, const std::function<void()>& steps) {
    try {
        Logger().info("%s %s", operation, m_fileName.c_str());
        steps();
        return true;
    } catch (const GenICam::GenericException& e) {
        Logger().warn("Cannot %s %s: %s", operation, m_fileName.c_str(), e.what());
        return false;
    }
}

// Execution acts on what the selectors name, so this comes before ExecuteSelected. Write selects
// once for all its blocks.
void ODevFileStream::Select(const char* operation) {
    m_fileSelector->FromString(m_fileName);
    m_operationSelector->FromString(operation);
}

void ODevFileStream::ExecuteSelected() {
    m_execute->Execute();
    const auto deadline = std::chrono::steady_clock::now() + kOperationTimeout;
    while (!m_execute->IsDone()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw GenICam::RuntimeException("The operation does not finish");
        }
        std::this_thread::sleep_for(kDoneInterval);
    }
    // The cache is bypassed because the device changes the status by itself.
    if (const gcstring status = m_status->ToString(false, true); status != "Success") {
        throw GenICam::RuntimeException("The device reports " + status);
    }
}

size_t ODevFileStream::WriteBlock(std::span<const uint8_t> data) {
    const int64_t capacity = m_buffer->GetLength();
    // The smallest limit wins: 5000 bytes with a capacity of 1024 and a maximum of 1000 give 1000.
    // A negative maximum gives 0, which ends in the exception below.
    const int64_t length = std::max<int64_t>(0, std::min({std::ssize(data), capacity, m_length->GetMax()}));
    std::vector<uint8_t> block(data.begin(), data.begin() + length);
    // Ten bytes are padded with zeros to 12, but never beyond the capacity; the length feature
    // still says 10.
    block.resize(std::min(capacity, (length + kWordSize - 1) / kWordSize * kWordSize));  // devices take whole words

    m_offset->SetValue(m_position);
    m_length->SetValue(length, false);  // the last block need not be a multiple of the increment
    m_buffer->Set(block.data(), std::ssize(block));
    ExecuteSelected();

    const int64_t written = m_result->GetValue(false, true);
    // A partial write is accepted: if 600 of 1000 bytes are taken, the next block starts 600
    // further on. Zero would make Write loop forever.
    if (written <= 0 || written > length) {
        throw GenICam::RuntimeException("The device took " + std::to_string(written) + " of " + std::to_string(length) +
                                        " bytes");
    }
    m_position += written;
    return static_cast<size_t>(written);
}

}  // namespace GenApi
