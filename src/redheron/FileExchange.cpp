/*
 * Reads a host file whole into memory, sorts what can go wrong into a status, and turns a status
 * that rules out flashing into a driver error code. The matching text goes to the client through
 * "LastResult", and in most cases to the log too.
 */
#include "redheron/FileExchange.h"

#include <algorithm>
#include <filesystem>
#include <limits>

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
    // The joined text is a temporary that lives until the call ends, so it may be passed as a
    // plain pointer. The exception's own text goes to the log alone; the client sees only the text
    // given.
    LogCurrentFailure(logger, function, {(text + "(").c_str(), ")."});
    return Set(code, text);
}

LocalFile::LocalFile(const std::string& filePath, uintmax_t largestSize) : path(filePath) {
    std::error_code ignored;
    // The overload with an error code does not throw; on failure it gives the largest uintmax_t.
    size = std::filesystem::file_size(path, ignored);  // for the failure's text alone
    const std::error_code failure =
        os::ReadRegularFile(path, content, std::min<uintmax_t>(largestSize, std::numeric_limits<size_t>::max()));
    // The two specific errors have to be tested first, as the last branch takes any other failure.
    if (failure == std::errc::file_too_large) {
        status = Status::TooLarge;
    } else if (failure == std::errc::io_error) {
        status = Status::NotRead;
    } else if (failure) {  // also what is no plain file, such as a pipe or a file in /proc
        status = Status::NotOpened;
    } else {
        status = content.empty() ? Status::Empty : Status::Read;
    }
}

std::vector<uint8_t> LocalFile::Padded() const {
    constexpr size_t kWordSize = 4;
    // Rounds up to whole words: 5 bytes become (5 + 3) / 4 * 4 = 8, while 8 stay 8 and 0 stay 0.
    // The vector starts zeroed, which supplies the padding.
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
