#pragma once

#include <string>

#include "foundation/ComponentRef.h"
#include "foundation/LogMsgWriter.h"
#include "redheron/Entries.h"

/// What the methods of "FileExchange" share, whichever camera they serve.
namespace kq {

inline constexpr const char* kNoFileError = "No error";

/// Tells the client in "LastResult", and the log. Each function answers the code that it was given.
struct Outcome {
    ComponentRef method;  ///< the one that was called
    const LogMsgWriter& logger;
    const char* function;

    int Set(int code, const std::string& text) const;
    int Fail(int code, const std::string& text, const char* lineEnd = ".") const;
    /// For a catch block.
    int FailByException(int code, const std::string& text) const;
};

/// A file of the host, read whole.
struct LocalFile {
    enum class Status { NotOpened, TooLarge, NotRead, Empty, Read };

    /// Reads nothing from a file that is larger, or from anything but a regular file; a file that holds more than the
    /// size it reports is refused as one that does not open.
    LocalFile(const std::string& filePath, uintmax_t largestSize);

    /// With zero bytes up to a whole number of the camera's words.
    std::vector<uint8_t> Padded() const;
    std::string ReadFailureText() const;

    const std::string path;
    Status status = Status::NotOpened;
    uintmax_t size = 0;
    std::string content;
};

/// For a file that is to go into flash memory: errNone, or the code of the failure that it has reported.
/// `cannotOpen` begins the text for a file that does not open.
int CheckFlashFile(const LocalFile& file, const Outcome& outcome, const char* cannotOpen);

}  // namespace kq
