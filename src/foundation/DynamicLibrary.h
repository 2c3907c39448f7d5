#pragma once

#include <string>
#include <string_view>

namespace kq {

struct FileVersion {
    static constexpr int kNotRead = -1;
    static constexpr int kAbsent = -2;  ///< the library carries no version

    int major = kNotRead;
    int minor = kNotRead;
    int build = kNotRead;
    int revision = kNotRead;
};

std::string FormatFileVersion(const FileVersion& version, std::string_view separator);

/// A shared library, loaded for the life of the object. Nothing here throws when loading fails.
class CDynamicLibrary {
public:
    /// With `appendExtension` a missing ".so" is added, and a bare name is also tried with "lib" in front.
    CDynamicLibrary(std::string name, bool appendExtension);
    ~CDynamicLibrary();
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    /// What the system's loader said when the library did not load; it names the file. Empty once loaded.
    const std::string& GetLoadError() const { return m_loadError; }
    const std::string& GetPath() const { return m_path; }
    /// The file that the loader took for GetPath(), in full; empty when the library is not loaded.
    std::string GetLoadedFile() const;
    /// Null when the library is not loaded or lacks the symbol.
    void* ResolveSymbol(const char* name) const;
    FileVersion GetFileVersion() const;
    std::string GetVersionString(std::string_view separator) const;

private:
    bool Load(const std::string& path);

    std::string m_path;
    std::string m_loadError;
    void* m_module = nullptr;
};

/// "1.2.3.4", or "unknown" for a library that does not load or has no version.
std::string GetLibraryVersionString(const std::string& name);

}  // namespace kq
