#include "os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>

#include "os/Descriptor.h"

namespace kq::os {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEmptyName = "%";

std::error_code LastError() {
    return {errno, std::generic_category()};
}

fs::path NameAside(const fs::path& target) {
    static std::atomic<unsigned> counter;
    return target.parent_path() / (".kq-" + std::to_string(gettid()) + "-" + std::to_string(counter++) + ".tmp");
}

std::error_code WriteAndFlush(const fs::path& path, std::string_view content, const struct stat* replaced) {
    unlink(path.c_str());  // left by a killed process that had the same id
    const Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) {
        return LastError();
    }
    if (replaced != nullptr) {
        fchmod(file.Get(), replaced->st_mode & ACCESSPERMS);
    }
    if (const auto error = WriteAll(file.Get(), content)) {
        return error;
    }
    return fsync(file.Get()) == 0 ? std::error_code() : LastError();
}

/// Makes a rename durable. Not every file system can, and the data is whole either way.
void FlushFolder(const fs::path& folder) {
    if (const Descriptor handle{open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) {
        fsync(handle.Get());
    }
}

/// Appends what `file` holds, and fails without reading further once it holds more than `maxSize` bytes.
std::error_code ReadAtMost(const Descriptor& file, std::string& content, size_t maxSize) {
    std::array<char, 16384> block;
    for (size_t left = maxSize;;) {
        const size_t wanted = left < block.size() ? left + 1 : block.size();  // one byte more tells a file too long
        const ssize_t count = read(file.Get(), block.data(), wanted);
        if (count > 0) {
            if (static_cast<size_t>(count) > left) {
                return std::make_error_code(std::errc::file_too_large);
            }
            content.append(block.data(), static_cast<size_t>(count));
            left -= static_cast<size_t>(count);
        } else if (count == 0) {
            return {};
        } else if (errno != EINTR) {
            return LastError();
        }
    }
}

}  // namespace

std::error_code ReadOwnFile(const fs::path& path, std::string& content) {
    content.clear();
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return LastError();
    }
    return ReadAtMost(file, content, std::numeric_limits<size_t>::max());
}

std::error_code OpenRegularFile(const fs::path& path, Descriptor& file, int flags) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT || (flags & O_CREAT) == 0) {
            return LastError();
        }
    } else if (!S_ISREG(status.st_mode)) {  // opening a device may have effects of its own
        return std::make_error_code(std::errc::invalid_argument);
    }
    Descriptor opened(open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!opened) {
        return LastError();
    }
    if (fstat(opened.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    file = std::move(opened);
    return {};
}

std::error_code ReadRegularFile(const fs::path& path, std::string& content, size_t maxSize) {
    content.clear();
    Descriptor file;
    struct stat status {};
    if (const std::error_code error = OpenRegularFile(path, file)) {
        return error;
    }
    if (fstat(file.Get(), &status) != 0) {
        return LastError();
    }
    const auto size = static_cast<size_t>(status.st_size);
    if (size > maxSize) {
        return std::make_error_code(std::errc::file_too_large);
    }
    content.reserve(size);
    const std::error_code error = ReadAtMost(file, content, size);
    if (error == std::errc::file_too_large) {  // more than it said it holds
        content.clear();
        return std::make_error_code(std::errc::invalid_argument);
    }
    return error;
}

std::string ReadTail(int descriptor, size_t size) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return {};
    }
    const auto length = static_cast<size_t>(status.st_size);
    std::string tail(std::min(length, size), '\0');
    const ssize_t count = pread(descriptor, tail.data(), tail.size(), static_cast<off_t>(length - tail.size()));
    tail.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return tail;
}

std::error_code WriteAll(int descriptor, std::string_view content) {
    while (!content.empty()) {
        const ssize_t count = write(descriptor, content.data(), content.size());
        if (count >= 0) {
            content.remove_prefix(static_cast<size_t>(count));
        } else if (errno != EINTR) {
            return LastError();
        }
    }
    return {};
}

std::error_code WriteFileAtomically(const fs::path& path, std::string_view content) {
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {  // such as a loop of symbolic links, which a rename would replace
        return LastError();
    }
    if (exists && !S_ISREG(existing.st_mode)) {  // a device or a pipe is neither written into nor renamed over
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return LastError();
    }
    std::error_code error;
    const fs::path target = exists ? fs::canonical(path, error) : path;
    if (error) {
        return error;
    }
    const fs::path aside = NameAside(target);
    error = WriteAndFlush(aside, content, exists ? &existing : nullptr);
    if (!error) {
        fs::rename(aside, target, error);
    }
    if (error) {
        unlink(aside.c_str());
        return error;
    }
    FlushFolder(target.parent_path());
    return {};
}

std::string EncodePathComponent(std::string_view name) {
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string component;
    for (const char character : name) {
        const auto byte = static_cast<unsigned char>(character);
        const bool leadingDot = byte == '.' && component.empty();
        if (byte < ' ' || byte == 0x7F || byte == '/' || byte == '\\' || byte == '%' || leadingDot) {
            component += {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
        } else {
            component += character;
        }
    }
    return component.empty() ? std::string(kEmptyName) : component;
}

std::string DecodePathComponent(std::string_view component) {
    std::string name;
    if (component == kEmptyName) {
        return name;
    }
    for (size_t i = 0; i < component.size(); ++i) {
        const char* digits = component.data() + i + 1;
        unsigned char byte = 0;
        if (component[i] == '%' && i + 2 < component.size() &&
            std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
            name += static_cast<char>(byte);
            i += 2;
        } else {
            name += component[i];
        }
    }
    return name;
}

}  // namespace kq::os
