/*
 * Holds one shared library open through the system's loader. The constructor tries one or two file
 * names with Load(), which keeps the handle and path on success or the loader's message on
 * failure. Symbol, file and version queries use that handle, and the destructor closes it.
 */
#include "foundation/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

#include "os/FileVersion.h"

namespace kq {

std::string FormatFileVersion(const FileVersion& version, std::string_view separator) {
    std::string text = std::to_string(version.major);
    for (const int part : {version.minor, version.build, version.revision}) {
        text.append(separator).append(std::to_string(part));
    }
    return text;
}

CDynamicLibrary::CDynamicLibrary(std::string name, bool appendExtension) : m_path(std::move(name)) {
    if (appendExtension && !m_path.ends_with(".so")) {
        m_path += ".so";
    }
    // A path with a slash gets no second try, since "lib" would land before its directory:
    // "/a/x.so" would become "lib/a/x.so".
    if (!Load(m_path) && appendExtension && m_path.find('/') == std::string::npos) {
        Load("lib" + m_path);
    }
}

CDynamicLibrary::~CDynamicLibrary() {
    if (IsLoaded()) {
        dlclose(m_module);
    }
}

bool CDynamicLibrary::Load(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail the load here instead of a later call.
    m_module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // "" would be the program itself
    if (IsLoaded()) {
        m_path = path;
        m_loadError.clear();
    } else if (const char* error = dlerror()) {
        m_loadError = error;
    }
    return IsLoaded();
}

std::string CDynamicLibrary::GetLoadedFile() const {
    const link_map* pModule = nullptr;
    if (!IsLoaded() || dlinfo(m_module, RTLD_DI_LINKMAP, &pModule) != 0 || pModule == nullptr) {
        return {};
    }
    std::error_code ignored;
    // On an error this gives an empty path, not an exception.
    return std::filesystem::canonical(pModule->l_name, ignored).string();
}

void* CDynamicLibrary::ResolveSymbol(const char* name) const {
    return IsLoaded() ? dlsym(m_module, name) : nullptr;
}

FileVersion CDynamicLibrary::GetFileVersion() const {
    if (!IsLoaded()) {
        return {};
    }
    constexpr int kAbsent = FileVersion::kAbsent;
    // Four times -2 tells a loaded library without a version from the -1 of one not loaded.
    const auto parts = os::ReadFileVersion(m_module).value_or(os::VersionParts{kAbsent, kAbsent, kAbsent, kAbsent});
    return {parts[0], parts[1], parts[2], parts[3]};
}

std::string CDynamicLibrary::GetVersionString(std::string_view separator) const {
    return FormatFileVersion(GetFileVersion(), separator);
}

std::string GetLibraryVersionString(const std::string& name) {
    // The temporary unloads the library after this statement; the version is a copy.
    const FileVersion version = CDynamicLibrary(name, true).GetFileVersion();
    return version.major >= 0 ? FormatFileVersion(version, ".") : "unknown";
}

}  // namespace kq
