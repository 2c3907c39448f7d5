#pragma once

#include <minizip/ioapi.h>

#include <cstddef>
#include <span>
#include <string>

/// Makes a block of memory look like a file to minizip:
///
///     zlib_filefunc_def callbacks = MemoryZipInput();
///     unzFile archive = unzOpen2(MemFileName(block).c_str(), &callbacks);
///
/// The block must outlive the archive. The name holds an address: never pass these callbacks a name from outside.
namespace kq {

std::string MemFileName(std::span<const std::byte> block);
zlib_filefunc_def MemoryZipInput();

}  // namespace kq
