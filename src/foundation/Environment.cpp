#include "foundation/Environment.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

// "e" keeps the descriptor from the host's child processes.
CFilePtr::CFilePtr(const std::string& name, const char* mode)
    : m_stream(std::fopen(name.c_str(), (std::string(mode) + "e").c_str())) {}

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
