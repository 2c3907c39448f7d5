/*
 * Packs one named content into a zip archive in memory: a local header, the deflated data, a
 * directory of one entry and the end record. The fields that both headers share are written once
 * and inserted twice, so they cannot disagree. Time and date are constants and do not depend on
 * the clock.
 */
#include "kqcamsim/engine/Zip.h"

#include <zlib.h>

#include <stdexcept>

namespace kq::sim {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kDirectoryEntrySignature = 0x02014B50;
constexpr std::uint32_t kDirectoryEndSignature = 0x06054B50;
constexpr std::uint16_t kFormatVersion = 20;
constexpr std::uint16_t kEarliestDate = 0x0021;  // 1 January 1980

/// zlib's own format without its header and checksum.
Bytes Deflate(os::ByteView content) {
    constexpr std::ptrdiff_t kHeaderSize = 2;
    constexpr std::ptrdiff_t kChecksumSize = 4;
    // The worst case, to size the buffer; compress() then lowers it to the number of bytes it
    // wrote.
    uLongf size = compressBound(content.size());
    Bytes wrapped(size);
    if (compress(wrapped.data(), &size, content.data(), content.size()) != Z_OK) {
        throw std::runtime_error("the description cannot be compressed");
    }
    wrapped.resize(size);
    return {wrapped.begin() + kHeaderSize, wrapped.end() - kChecksumSize};
}

}  // namespace

Bytes Zip(const std::string& name, os::ByteView content) {
    const Bytes packed = Deflate(content);
    Bytes facts;  // what the local header and the directory entry both say
    os::ByteWriter shared(facts, std::endian::little);
    shared.U16(kFormatVersion).U16(/*flags*/ 0).U16(Z_DEFLATED).U16(/*time*/ 0).U16(kEarliestDate);
    shared.U32(crc32_z(0, content.data(), content.size())).U32(packed.size()).U32(content.size());
    shared.U16(name.size()).U16(/*extra field*/ 0);

    Bytes archive;
    os::ByteWriter writer(archive, std::endian::little);
    writer.U32(kLocalHeaderSignature).Bytes(facts).Bytes(os::AsBytes(name)).Bytes(packed);
    // Offsets count from the start of the archive. With a 10-byte name and 500 packed bytes the
    // local part takes 30 + 10 + 500, so the directory starts at 540 and is 46 + 10 = 56 bytes
    // long.
    const std::size_t directory = writer.Position();
    // The version stands here for the writer, and again at the head of the facts for what a reader
    // needs.
    writer.U32(kDirectoryEntrySignature).U16(kFormatVersion).Bytes(facts);
    writer.U16(/*comment*/ 0)
        .U16(/*disk*/ 0)
        .U16(/*text*/ 0)
        .U32(/*mode*/ 0)
        .U32(/*offset*/ 0)
        .Bytes(os::AsBytes(name));
    const std::size_t directorySize = writer.Position() - directory;
    writer.U32(kDirectoryEndSignature).U32(/*disks*/ 0).U16(/*files here*/ 1).U16(/*files*/ 1);
    writer.U32(directorySize).U32(directory).U16(/*comment*/ 0);
    return archive;
}

}  // namespace kq::sim
