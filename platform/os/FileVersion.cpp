#include "os/FileVersion.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kq::os {
namespace {

struct Search {
    const link_map* module;
    std::optional<VersionParts> found;
};

std::optional<VersionParts> FindInNotes(std::string_view notes) {
    VersionNote note{};
    const std::string_view head(reinterpret_cast<const char*>(&note), offsetof(VersionNote, parts));
    const size_t position = notes.find(head);
    if (position == std::string_view::npos || notes.size() - position < sizeof note) {
        return std::nullopt;
    }
    std::memcpy(&note, notes.data() + position, sizeof note);
    return note.parts;
}

int SearchModule(dl_phdr_info* module, size_t, void* context) {
    auto& search = *static_cast<Search*>(context);
    if (module->dlpi_addr != search.module->l_addr) {
        return 0;
    }
    for (int i = 0; i < module->dlpi_phnum && !search.found; ++i) {
        if (const auto& segment = module->dlpi_phdr[i]; segment.p_type == PT_NOTE) {
            search.found =
                FindInNotes({reinterpret_cast<const char*>(module->dlpi_addr + segment.p_vaddr), segment.p_memsz});
        }
    }
    return 1;
}

}  // namespace

std::optional<VersionParts> ReadFileVersion(void* library) {
    link_map* module = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &module) != 0) {
        return std::nullopt;
    }
    Search search{.module = module};
    dl_iterate_phdr(SearchModule, &search);
    return search.found;
}

}  // namespace kq::os
