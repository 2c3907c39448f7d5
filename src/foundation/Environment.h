#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kq {

/// True when the variable is set; only then is `value` written.
bool GetEnvVar(const char* name, std::string* value = nullptr);

/// The bare names, of files and folders alike, that match the wildcards in the last component of `pattern`; sorted.
std::vector<std::string> GetFilesInDirectory(const std::string& pattern);

/// The system's text for an errno value.
std::string GetSystemErrorText(int code);

/// Owns a buffered file stream. A user's data is written with os::WriteFileAtomically() instead.
class CFilePtr {
public:
    /// `mode` as for fopen(). Only a regular file opens, and a pipe or a device cannot block the open.
    CFilePtr(const std::string& name, const char* mode);

    explicit operator bool() const { return m_stream != nullptr; }
    std::FILE* Get() const { return m_stream.get(); }
    /// In bytes; -1 when no stream is open or it has no size.
    int64_t GetSize() const;
    /// Closes now, to learn whether everything that was written reached the file.
    [[nodiscard]] bool Close();

private:
    struct Closer {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    std::unique_ptr<std::FILE, Closer> m_stream;
};

}  // namespace kq
