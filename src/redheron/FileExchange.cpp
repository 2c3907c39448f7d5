#include "redheron/FileExchange.h"

#include <filesystem>

#include "gige/Failures.h"
#include "os/Files.h"
#include "props/DriverErrors.h"

namespace kq {

int Outcome::Set(int code, const std::string& text) const {
    method.EntryAt(FileExchangeEntry::LastResult).WriteString(text);
    return code;
}

int Outcome::Fail(int code, const std::string& text, const char* lineEnd) const {
    logger.logError("%s: %s%s\n", function, text.c_str(), lineEnd);
    return Set(code, text);
}

int Outcome::FailByException(int code, const std::string& text) const {
    LogCurrentFailure(logger, function, {(text + "(").c_str(), ")."});
    return Set(code, text);
}

LocalFile::LocalFile(const std::string& filePath, uintmax_t largestSize) : path(filePath) {
    std::error_code failure;
    size = std::filesystem::file_size(path, failure);
    if (failure) {
        return;
    }
    if (size > largestSize) {
        status = Status::TooLarge;
    } else if (failure = os::ReadOwnFile(path, content); failure || content.size() != size) {
        status = failure == std::errc::permission_denied ? Status::NotOpened : Status::NotRead;
    } else {
        status = content.empty() ? Status::Empty : Status::Read;
    }
}

std::vector<uint8_t> LocalFile::Padded() const {
    constexpr size_t kWordSize = 4;
    std::vector<uint8_t> bytes((content.size() + kWordSize - 1) / kWordSize * kWordSize);
    std::ranges::copy(content, bytes.begin());
    return bytes;
}

std::string LocalFile::ReadFailureText() const {
    return FormatString("Failed to read %ju bytes from file %s", size, path.c_str());
}

int CheckFlashFile(const LocalFile& file, const Outcome& outcome, const char* cannotOpen) {
    switch (file.status) {
    case LocalFile::Status::NotOpened:
        return outcome.Fail(errFileOpenFailed, cannotOpen + file.path + ".");
    case LocalFile::Status::TooLarge:
        return outcome.Fail(errInvalidParameter, "ERROR: File " + file.path + " does not fit into the device's flash");
    case LocalFile::Status::NotRead:
        return outcome.Set(errFileReadFailed, file.ReadFailureText());
    case LocalFile::Status::Empty:
        return outcome.Fail(errFileReadFailed, "ERROR: File " + file.path + " does not contain any data.");
    case LocalFile::Status::Read:
        break;
    }
    return errNone;
}

}  // namespace kq
