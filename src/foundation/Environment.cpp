#include "foundation/Environment.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <tuple>

#include "os/Descriptor.h"
#include "os/Files.h"

namespace kq {

bool GetEnvVar(const char* name, std::string* value) {
    const char* found = std::getenv(name);
    if (found != nullptr && value != nullptr) {
        *value = found;
    }
    return found != nullptr;
}

std::vector<std::string> GetFilesInDirectory(const std::string& pattern) {
    namespace fs = std::filesystem;
    const fs::path path(pattern);
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(path.has_parent_path() ? path.parent_path() : ".", error), end;
         !error && entry != end; entry.increment(error)) {
        if (fnmatch(path.filename().c_str(), entry->path().filename().c_str(), 0) == 0) {
            names.push_back(entry->path().filename());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string GetSystemErrorText(int code) {
    return std::generic_category().message(code);
}

namespace {

/// The flags of open() for a mode of fopen(): "r", "w" or "a", each perhaps with "+" and "b".
int OpenFlags(std::string_view mode) {
    const bool update = mode.find('+') != std::string_view::npos;
    switch (mode.empty() ? 'r' : mode.front()) {
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return update ? O_RDWR : O_RDONLY;
    }
}

}  // namespace

CFilePtr::CFilePtr(const std::string& name, const char* mode) {
    os::Descriptor file;
    if (os::OpenRegularFile(name, file, OpenFlags(mode))) {
        return;  // a pipe, a device or a folder
    }
    if (std::FILE* stream = fdopen(file.Get(), mode)) {
        m_stream.reset(stream);
        std::ignore = file.Release();  // the stream closes it
    }
}

int64_t CFilePtr::GetSize() const {
    struct stat status {};
    if (!m_stream || std::fflush(Get()) != 0 || fstat(fileno(Get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
    return status.st_size;
}

bool CFilePtr::Close() {
    if (!m_stream) {
        return false;
    }
    const bool failedBefore = std::ferror(Get()) != 0;
    return std::fclose(m_stream.release()) == 0 && !failedBefore;
}

}  // namespace kq
