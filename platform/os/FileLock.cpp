#include "os/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "os/Files.h"
#include "os/Folders.h"

namespace kq::os {
namespace {

/// Names are often paths, and may be longer than a file's name can be.
std::string LockFileName(std::string_view name) {
    constexpr size_t kReadableTail = 64;
    uint64_t hash = 0xCBF29CE484222325;  // FNV-1a: the same in every build
    for (const char character : name) {
        hash = (hash ^ static_cast<unsigned char>(character)) * 0x100000001B3;
    }
    name.remove_prefix(name.size() > kReadableTail ? name.size() - kReadableTail : 0);
    return EncodePathComponent(name) + "-" + std::to_string(hash);
}

struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

}  // namespace

FileLock::FileLock(std::string_view name) {
    if (EnsureRuntimeFolder()) {
        const auto folder = RuntimeFolder() / "kqSTRATA-locks";
        mkdir(folder.c_str(), S_IRWXU);
        m_file = Descriptor(open((folder / LockFileName(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
}

void FileLock::LockExclusive() const {
    Apply(F_WRLCK);
}

void FileLock::LockShared() const {
    Apply(F_RDLCK);
}

void FileLock::Unlock() const {
    Apply(F_UNLCK);
}

bool FileLock::IsHeldByOthers() const {
    auto range = WholeFile(F_WRLCK);
    return m_file && fcntl(m_file.Get(), F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

void FileLock::Apply(short type) const {
    auto range = WholeFile(type);
    while (m_file && fcntl(m_file.Get(), F_OFD_SETLKW, &range) != 0 && errno == EINTR) {
    }
}

}  // namespace kq::os
