#include "os/Folders.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

namespace kq::os {
namespace {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path BelowHome(const char* tail) {
    fs::path home = Variable("HOME");
    if (home.empty()) {  // services often run without HOME
        passwd entry{};
        passwd* found = nullptr;
        std::array<char, 4096> texts{};
        if (getpwuid_r(geteuid(), &entry, texts.data(), texts.size(), &found) != 0 || found == nullptr) {
            return {};
        }
        home = found->pw_dir;
    }
    return home / tail;
}

/// The XDG convention asks that relative paths be ignored.
fs::path AbsoluteOr(const fs::path& configured, const fs::path& fallback) {
    return configured.is_absolute() ? configured : fallback;
}

}  // namespace

fs::path DataHome() {
    return AbsoluteOr(Variable("XDG_DATA_HOME"), BelowHome(".local/share"));
}

fs::path UserConfigHome() {
    return AbsoluteOr(Variable("XDG_CONFIG_HOME"), BelowHome(".config"));
}

fs::path MachineConfigFolder() {
    const std::string folders = Variable("XDG_CONFIG_DIRS");
    return AbsoluteOr(folders.substr(0, folders.find(':')), "/etc/xdg");
}

fs::path RuntimeFolder() {
    return AbsoluteOr(Variable("XDG_RUNTIME_DIR"),
                      AbsoluteOr(Variable("TMPDIR"), "/tmp") / ("kq-runtime-" + std::to_string(geteuid())));
}

bool EnsureRuntimeFolder() {
    const fs::path folder = RuntimeFolder();
    mkdir(folder.c_str(), S_IRWXU);
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

fs::path FolderOfModule(const void* address) {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    const bool isProgram = *module->l_name == '\0';
    std::error_code ignored;
    return fs::canonical(isProgram ? "/proc/self/exe" : module->l_name, ignored).parent_path();
}

}  // namespace kq::os
