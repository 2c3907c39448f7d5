#include "foundation/MemoryFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/Strings.h"

namespace kq {
namespace {

struct MemFile {
    std::byte* base;
    uint32_t size;
    uint32_t endOfData;
    uint32_t position = 0;

    /// Advances over up to `count` bytes and answers them.
    std::span<std::byte> Take(uLong count) {
        const std::span<std::byte> bytes(base + position, std::min<uLong>(count, size - position));
        position += static_cast<uint32_t>(bytes.size());
        return bytes;
    }
};

MemFile& FileOf(voidpf stream) {
    return *static_cast<MemFile*>(stream);
}

voidpf MemFileOpen(voidpf, const char* name, int mode) {
    void* base = nullptr;
    unsigned long length = 0;
    if (name == nullptr || std::sscanf(name, "%p+%lx", &base, &length) != 2 ||
        length > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    const auto size = static_cast<uint32_t>(length);
    const bool create = (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0;
    return new (std::nothrow) MemFile{static_cast<std::byte*>(base), size, create ? 0 : size};
}

uLong MemFileRead(voidpf, voidpf stream, void* destination, uLong count) {
    const auto bytes = FileOf(stream).Take(count);
    std::copy(bytes.begin(), bytes.end(), static_cast<std::byte*>(destination));
    return bytes.size();
}

uLong MemFileWrite(voidpf, voidpf stream, const void* source, uLong count) {
    MemFile& file = FileOf(stream);
    const auto bytes = file.Take(count);
    std::copy_n(static_cast<const std::byte*>(source), bytes.size(), bytes.begin());
    file.endOfData = std::max(file.endOfData, file.position);
    return bytes.size();
}

long MemFileTell(voidpf, voidpf stream) {
    return FileOf(stream).position;
}

long MemFileSeek(voidpf, voidpf stream, uLong offset, int origin) {
    MemFile& file = FileOf(stream);
    auto target = static_cast<uint32_t>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        target += file.position;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        target += file.endOfData;
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
        return -1;
    }
    if (target > file.size) {
        return 1;
    }
    if (target > file.endOfData) {
        std::memset(file.base + file.endOfData, 0, target - file.endOfData);
    }
    file.position = target;
    return 0;
}

int MemFileClose(voidpf, voidpf stream) {
    delete &FileOf(stream);
    return 0;
}

int MemFileError(voidpf, voidpf) {
    return 0;
}

}  // namespace

std::string MemFileName(std::span<const std::byte> block) {
    return FormatString("%p+%lx", static_cast<const void*>(block.data()), block.size());
}

zlib_filefunc_def MemoryZipInput() {
    return {MemFileOpen, MemFileRead, MemFileWrite, MemFileTell, MemFileSeek, MemFileClose, MemFileError, nullptr};
}

}  // namespace kq
