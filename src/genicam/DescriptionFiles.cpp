/*
 * Reads camera descriptions from files and from zip archives in memory, and keeps copies in a
 * cache directory. ReadDescriptionDataFromZip() has UnzipFirstFile() open the archive, which
 * leaves the extraction to ReadCurrentEntry(), then cuts the text at its first zero byte and
 * stores the unpacked file. The unzip helpers answer an error text, empty on success, while the
 * public read and store functions log and answer a bool. File names pass through
 * ReplaceXMLReservedChars() before they reach the log.
 */
#include "genicam/DescriptionFiles.h"

#include <minizip/unzip.h>

#include <memory>

#include "foundation/Directories.h"
#include "foundation/MemoryFile.h"
#include "os/Files.h"

namespace kq {
namespace {

constexpr const char* kUnzipFunction = "kq::ReadDescriptionDataFromZip";
constexpr size_t kMaxEntryNameLength = 512;

// os::ReadRegularFile() answers an error, hence the negation: true means that `data` was read.
bool ReadBoundedFile(const std::string& path, std::string& data) {
    return !os::ReadRegularFile(path, data, kMaxDescriptionSize);
}

/// Empty for UNZ_OK, else why `call` failed.
std::string Failure(int result, const char* call) {
    return result == UNZ_OK ? std::string() : FormatString("%s returned %d", call, result);
}

// Expects the archive to stand on the wanted entry. `name` is set as soon as the header is read,
// so after a failure it may be filled while `data` is not usable.
std::string ReadCurrentEntry(unzFile zip, std::string& name, std::string& data) {
    unz_file_info info{};
    // minizip ends the name with a zero only if it is shorter than the buffer it is told of. The
    // extra zeroed byte ends a name that fills all 512 characters; longer ones are cut there.
    char entryName[kMaxEntryNameLength + 1] = {};
    if (std::string failure =
            Failure(unzGetCurrentFileInfo(zip, &info, entryName, kMaxEntryNameLength, nullptr, 0, nullptr, 0),
                    "unzGetCurrentFileInfo");
        !failure.empty()) {
        return failure;
    }
    name = entryName;
    // The size comes from the archive's header and is tested before memory is reserved for it.
    // Exactly 64 MiB still passes, and the limit keeps the later cast to unsigned from losing
    // bits.
    if (info.uncompressed_size > kMaxDescriptionSize) {
        return FormatString("%lu bytes are too many for a description", info.uncompressed_size);
    }
    if (std::string failure = Failure(unzOpenCurrentFile(zip), "unzOpenCurrentFile"); !failure.empty()) {
        return failure;
    }
    data.resize(info.uncompressed_size);
    // The call answers the number of bytes, or a negative code. The signed comparison catches both
    // a short read and an error; an entry of 0 bytes passes.
    if (const int read = unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        read != std::ssize(data)) {
        return FormatString("unzReadCurrentFile returned %d while trying to read %lu bytes", read,
                            info.uncompressed_size);
    }
    return Failure(unzCloseCurrentFile(zip), "unzCloseCurrentFile");  // this is where the checksum is checked
}

}  // namespace

std::string GetDescriptionCacheDirectory(const std::string& dataDirectory) {
    if (dataDirectory.empty()) {
        return GetGenICamCacheDirectory();
    }
    // Adds a separator only where none is present: "/data" and "/data/" both give "/data/genicam".
    return dataDirectory + (dataDirectory.ends_with('/') || dataDirectory.ends_with('\\') ? "genicam" : "/genicam");
}

// A dot anywhere in the name is enough. `isZip` is set only when the answer is true; the case of
// the extension does not matter, so "A.ZIP" is an archive.
bool ValidateFilename(const std::string& name, bool& isZip, const LogMsgWriter& logger) {
    if (name.find('.') == std::string::npos) {
        logger.logError("%s: Invalid file extension: %s.\n", "kq::ValidateFilename",
                        ReplaceXMLReservedChars(name).c_str());
        return false;
    }
    isZip = EndsWithNoCase(name, ".zip");
    return true;
}

bool ReadDescriptionDataFromFile(const std::string& path, std::string& data, const LogMsgWriter& logger) {
    if (!ReadBoundedFile(path, data)) {
        logger.logError("%s: Cannot open file %s.\n", "kq::ReadDescriptionDataFromFile",
                        ReplaceXMLReservedChars(path).c_str());
        return false;
    }
    // An empty file is answered with false but, unlike one that cannot be read, leaves no message.
    return !data.empty();
}

bool StoreDescriptionDataToFile(const std::string& directory, const std::string& fileName, std::string_view data,
                                const LogMsgWriter& logger) {
    if (directory.empty()) {
        return false;
    }
    // Drops the directories in the name, so that a name like "../x.xml" ends up as "x.xml" inside
    // `directory`.
    const std::string name = BareFileName(fileName);
    const std::string path = directory + "/" + name;
    // These names denote no file within the directory. They skip the write and end in the error
    // message below.
    if (!name.empty() && name != "." && name != "..") {
        // The same files come by at every start, and comparing is far cheaper than a flushed write.
        if (std::string present; ReadBoundedFile(path, present) && present == data) {
            return true;
        }
        std::error_code ignored;  // the write fails as well then
        std::filesystem::create_directories(directory, ignored);
        // The write answers an error too, so the negation marks success.
        if (!os::WriteFileAtomically(path, data)) {
            return true;
        }
    }
    logger.logError("%s: Couldn't open file %s\n", "kq::StoreDescriptionDataToFile",
                    ReplaceXMLReservedChars(path).c_str());
    return false;
}

std::string UnzipFirstFile(std::string_view archive, const std::string& archiveName, std::string& name,
                           std::string& data, const LogMsgWriter& logger) {
    const std::string shownName = ReplaceXMLReservedChars(archiveName);
    zlib_filefunc_def input = MemoryZipInput();
    // The archive is read from memory through MemoryZipInput(), not from disk. The smart pointer
    // closes it on each way out, and does not call unzClose for a null handle.
    const std::unique_ptr<std::remove_pointer_t<unzFile>, decltype(&unzClose)> pZip(
        unzOpen2(MemFileName(std::as_bytes(std::span(archive))).c_str(), &input), unzClose);
    if (!pZip) {
        return "could not open " + shownName;
    }
    unz_global_info contents{};
    if (unzGetGlobalInfo(pZip.get(), &contents) != UNZ_OK || contents.number_entry == 0) {
        return "no files in " + shownName;
    }
    if (contents.number_entry > 1) {
        logger.logWarning("%s: more than one file in %s (%lu). Will consider the first one only\n", kUnzipFunction,
                          shownName.c_str(), contents.number_entry);
    }
    // unzOpen2() leaves the first entry current, so no step to it is needed.
    return ReadCurrentEntry(pZip.get(), name, data);
}

bool ReadDescriptionDataFromZip(std::string& xml, const std::string& directory, const std::string& archiveName,
                                std::string_view archive, const LogMsgWriter& logger) {
    std::string name;
    std::string data;
    if (const std::string failure = UnzipFirstFile(archive, archiveName, name, data, logger); !failure.empty()) {
        logger.logError("%s: %s\n", kUnzipFunction, failure.c_str());
        return false;
    }
    // `xml` is assigned only after a successful unpacking; on failure it keeps its old content.
    xml = DescriptionText(data);
    // The cache gets the unpacked bytes uncut, under the entry's own name and not the archive's. A
    // failed store does not change the answer, since the description is already at hand.
    StoreDescriptionDataToFile(directory, name, data, logger);
    return true;
}

}  // namespace kq
