// What lies in files, and in the camera's user memory.

#include <zlib.h>

#include <fstream>
#include <numeric>

#include "Target.h"
#include "driver/device/UserDataImage.h"
#include "driver/settings/SettingHierarchy.h"
#include "filters/correction/CorrectionImage.h"
#include "filters/correction/DefectList.h"
#include "foundation/ComponentScopes.h"
#include "foundation/Errors.h"
#include "foundation/Globals.h"
#include "foundation/PropertyBuilder.h"
#include "foundation/log/DebugFlags.h"
#include "os/Files.h"
#include "processing/lut/LUTFile.h"
#include "support/Sandbox.h"

namespace kq::fuzz {
namespace {

std::string InputFile(os::ByteView input, const char* name) {
    const std::string path = test::Sandbox::Folder() / name;
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // The next input with the same name overwrites it.
    std::ofstream(path, std::ios::binary) << Text(input);
    return path;
}

/// The input as it is, and as the payload of either version with the right checksum, which chance would never find.
void UserData(os::ByteView input) {
    std::vector<uint8_t> version1;
    std::vector<uint8_t> version2;
    // The header holds a 16-bit length and a 16-bit sum of the payload's bytes: an input of 01 02
    // gets length 2 and sum 3. Both are cut to their low 16 bits.
    os::ByteWriter(version1, std::endian::little)
        .U32(0xC2324242)
        .U16(static_cast<uint16_t>(input.size()))
        .U16(static_cast<uint16_t>(std::accumulate(input.begin(), input.end(), 0U)))
        .Bytes(input);
    // Here the length has 32 bits and the checksum is a CRC-32 over the payload, without the
    // header.
    os::ByteWriter(version2, std::endian::little)
        .U32(0x029A0002)
        .U32(static_cast<uint32_t>(input.size()))
        .U32(static_cast<uint32_t>(crc32_z(0, input.data(), input.size())))
        .Bytes(input);
    for (const os::ByteView image : {input, os::ByteView(version1), os::ByteView(version2)}) {
        // Records recovered from damaged input count too: if an image can be built from them, it
        // has to read back undamaged. If none can be built, there is nothing to check.
        if (const auto rebuilt = BuildUserDataImage(InterpretUserData(image).records, 512)) {
            Require(InterpretUserData(*rebuilt).damage == UserDataContent::Damage::None);
        }
    }
}

std::vector<std::string> UserDataSeeds() {
    const UserDataRecord records[] = {
        {"name", "data"}, {"locked", "text", "secret", UserDataAccess::ReadWrite | UserDataAccess::Password}};
    const std::string image = Text(*BuildUserDataImage(records, 512));
    // The second seed lacks its header because UserData() puts headers of its own in front of the
    // input.
    return {image, image.substr(kUserDataHeaderSize)};
}

// Gives the loader something of several types to match an input against. The values include
// awkward ones: markup characters in Text, and in Bytes a zero byte, which is why its length is
// passed.
OwnedList ListOfEveryKind() {
    OwnedList root(AddList(ComponentRef::TopLevel(), {.name = "Fuzz"}));
    const ComponentRef inner = AddList(root, {.name = "Inner", .doc = "A list"});
    AddEnum(inner, {.name = "Mode", .choices = kOffOn});
    AddInt(inner, {.name = "Values", .flags = ComponentFlag::ReadWrite, .count = 3, .min = -5, .max = 5});
    AddInt64(inner, {.name = "Wide"});
    AddDouble(inner, {.name = "Gain", .value = 1.5});
    AddString(inner, {.name = "Text", .value = "<&>"});
    AddString(inner, {.name = "Bytes", .flags = ComponentFlag::ReadWrite | ComponentFlag::Binary})
        .WriteBinaryString("a\0b", 3);
    return root;
}

/// Whatever loads has to store and load again.
void StoredList(os::ByteView input) {
    if (const auto hierarchy = ParseSettingHierarchy(Text(input), GetDriverLogger())) {
        // The visitor does nothing; what matters is that walking the derived settings of a parsed
        // hierarchy ends without a crash.
        VisitDerivedSettings(*hierarchy, [](const std::string&, const std::string&, size_t) {});
    }
    const OwnedList list = ListOfEveryKind();
    const std::string file = InputFile(input, "list.xml");
    // A file that the list refuses is a normal outcome, and the target ends there. The check below
    // applies to input that got through all three calls.
    try {
        list.Load(file, StorageFlag::Loading, 0);
        list.Load(file, StorageFlag::Documentation, 0);
        list.CreateListFromFile(file);
    } catch (const Ekq&) {
        return;
    }
    list.Store(file, StorageFlag::File, 0);
    std::string stored;
    // ReadOwnFile returns an error code, so `!` means that it succeeded. Store() has replaced the
    // input in the same file, so what is parsed here is the list's own output.
    Require(!os::ReadOwnFile(file, stored) && ParseSettingHierarchy(stored, GetDriverLogger()));
}

std::vector<std::string> StoredListSeeds() {
    const StoredSetting where{test::Sandbox::Folder() / "seed.xml", StorageFlag::File, 0};
    // Each pair is a setting and its parent, so the seed has a chain of three: B derives from A,
    // and A from Base. The callback stores a full list for a setting by name.
    SettingHierarchyProcessor(GetDriverLogger(), where)
        .store({{"Base", ""}, {"A", "Base"}, {"B", "A"}},
               [](const std::string& name) { ListOfEveryKind().Store(name, StorageFlag::File, 0); });
    std::string document;
    Require(!os::ReadOwnFile(where.name, document));
    return {document};
}

/// Only the reading: a logger would open whatever file the input names.
void DebugFlags(os::ByteView input) {
    // Looks for the writer called cam, the name that the first seed uses.
    CDebugFileParser flags("cam");
    flags.Parse(Text(input));
    buildLogFileName("Logs", flags.Settings().outputFile, flags.Settings().fileFormat);
    // The second parser gets the same input, as the seeds hold a document for each of the two.
    CLogFileListParser().Parse(Text(input));
}

std::vector<std::string> DebugFlagSeeds() {
    return {
        "<DebugWriterList><DebugWriter name='cam' flags='1110' outputmask='110' outputfile='STDLOGDIR/a' "
        "fileFormat='kqlog' "
        "clearFile='0' stylesheet='none'/></DebugWriterList>",
        "<logfiles><logfile name='a.kqlog'/></logfiles>"};
}

/// What is read is the same after writing it, and never gives an image a region that it has no values for.
void CalibrationRecords(os::ByteView input) {
    if (const auto defects = ParseDefectRecord(input)) {
        // Compares an optional with the parsed list, so a record that fails to parse again is a
        // failure as well.
        Require(ParseDefectRecord(BuildDefectRecord(*defects)) == defects);
    }
    const CorrectionValues values = ParseCorrectionRecord(input);
    Require(ParseCorrectionRecord(BuildCorrectionRecord(values)) == values);
    CorrectionImage correction;
    correction.Replace(values);
    // Asks for a region of 3 by 2 pixels. At 2 bytes a value, the smaller of the two widths in the
    // seeds, this takes 12 bytes, so a shorter input must not yield the full region.
    Require(correction.For({0, 0, 3, 2}).region.PixelCount() * sizeof(uint16_t) <= input.size());
}

std::vector<std::string> CalibrationRecordSeeds() {
    const Defect defects[] = {{1, 2}, {4095, 7}, {640, 480}};
    // Six values fill the 3 by 2 region that the target asks for, once with 16 bits and once with
    // 32. The last seed contains zero bytes, so its length of 18 is given.
    return {Text(BuildDefectRecord(defects)), Text(BuildCorrectionRecord(std::vector<uint16_t>(6, 256))),
            Text(BuildCorrectionRecord(std::vector<uint32_t>(6, 65536))),
            std::string("\x78\x56\x34\x12\x02\0\0\0headvalues", 18)};
}

void LookupTables(os::ByteView input) {
    // Kept low so that small inputs can reach the limit.
    constexpr size_t kMaxRows = 16;
    for (const size_t columnCount : {1, 2}) {
        const LUTFile file = ParseLUTFile(Text(input), columnCount, kMaxRows);
        Require(file.columns.size() == columnCount && file.columns.front().size() == file.columns.back().size());
        // A short line can be reported only if more than one column is expected.
        Require(file.columns.back().size() <= kMaxRows && (columnCount > 1 || !file.shortLine));
        for (const std::string& field : file.columns.back()) {
            // Separators must have been consumed by the split, and runs of them must not leave
            // empty fields behind.
            Require(!field.empty() && field.find_first_of(",;\n") == std::string::npos);
        }
    }
}

std::vector<std::string> LookupTableSeeds() {
    // The seeds mix separators and line ends, and include lines with nothing but separators.
    return {"0;10\r\n128,200\r\n255;255\r\n", ";;7;;\n,,,\n\n8"};
}

}  // namespace

std::vector<Target> FileTargets() {
    return {{"userdata", UserData, UserDataSeeds},
            {"lists", StoredList, StoredListSeeds},
            {"debugflags", DebugFlags, DebugFlagSeeds},
            {"calibration", CalibrationRecords, CalibrationRecordSeeds},
            {"csv", LookupTables, LookupTableSeeds}};
}

}  // namespace kq::fuzz
