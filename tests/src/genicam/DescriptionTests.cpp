/*
 * Checks the way from a camera's location strings to its description file. The parsers turn a
 * zero-separated list into records and report faults to the logger; the conversion of hexadecimal
 * numbers has its own cases. The DescriptionFiles tests build archives with minizip, unpack them
 * into a cache below the sandbox folder, and look at the text obtained, the messages and the files
 * on disk.
 */
#include <gmock/gmock.h>
#include <minizip/zip.h>

#include "genicam/DescriptionFiles.h"
#include "genicam/GenICamURLParser.h"
#include "support/Sandbox.h"
#include "support/TestLogger.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Locations : public ::testing::Test {
protected:
    // The record is returned by value, as the parser goes out of scope. front() needs a record to
    // exist, and even a faulty location yields one.
    GenICamURLInfo First(const std::string& location) {
        GenICamURLParserGigEVisionDevice parser(log);
        parser.Parse(location);
        return parser.Records().front();
    }

    TestLogger log;
};

TEST_F(Locations, EveryStringOfTheListGetsItsRecord) {
    GenICamURLParserGenTL parser(log);
    // The empty string between the two zeros ends the list, so file:after.xml gets no record. The
    // s suffix keeps the zeros, at which a plain literal would be cut.
    parser.Parse("junk\0LOCAL:Cam.ZIP;8000;0x1A2B?SchemaVersion=1.1.0?FileVersion=1.2.10\0\0file:after.xml"s);
    ASSERT_EQ(parser.Records().size(), 2U);
    EXPECT_FALSE(parser.Records()[0].IsUsable());
    // Address and length are hexadecimal with or without 0x, so 8000 is 0x8000. The scheme matches
    // in capitals too, while the file name keeps its case.
    EXPECT_THAT(parser.Records()[1],
                testing::FieldsAre(LocationKind::DeviceMemory, "Cam.ZIP", 0x8000, 0x1A2B, true, 1, 1, true, 1, 2, 10));
}

TEST_F(Locations, PathsAreDecodedAndStayAbsolute) {
    // In the first case | becomes the colon of the drive, backslashes become slashes, and the
    // slash before the drive goes; /opt keeps its slash, without which it would be relative.
    const std::pair<const char*, const char*> cases[] = {{R"(File:///C|\My%20Files\a.xml)", "C:/My Files/a.xml"},
                                                         {"file:///opt/a.xml?SchemaVersion=1.0.0", "/opt/a.xml"},
                                                         {"file:/opt/a.xml", "/opt/a.xml"},
                                                         {"file:a.xml", "a.xml"},
                                                         {"http://host/a.xml", "host/a.xml"}};
    for (const auto& [location, path] : cases) {
        EXPECT_EQ(First(location).fileName, path);
    }
    EXPECT_THAT(log.Take(), IsEmpty());
}

TEST_F(Locations, FaultsAreReported) {
    // The last field tells whether the record can still be used: a bad tag or version costs only
    // itself, a bad scheme, name or extension the whole location. In the last case 17 hexadecimal
    // digits overflow 64 bits; the leading 1 drops out and 0x20, or 32, is reported beside the
    // result -1.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Local:", "Invalid string format(string: local:, URL index: 0)", false},
        {"FTP:x", "Unrecognized location string(ftp)(complete string: ftp:x, URL index: 0)", false},
        {"local:?", "Invalid local location string format(string: ?,", false},
        {"local:a.xml;1", "Invalid local location string format(string: a.xml;1,", false},
        {"local:a;1;2", "Invalid filename(string: a,", false},
        {"local:a.txt;1;2", "Invalid file extension(txt, URL index: 0)", false},
        {"file:/etc/passwd%00.xml", "Invalid filename(", false},
        {"file:a.xml?SchemaVersion=1", "Invalid schema string(string: schemaversion=1,", true},
        {"file:a.xml?FileVersion=1.2", "Invalid file version string(string: fileversion=1.2,", true},
        {"file:a.xml?x=1", "Invalid tag string format(string: a.xml?x=1,", true},
        {"local:a.xml;10000000000000020;2", "conversion of 10000000000000020 to integer(-1/32)", true},
    };
    for (const auto& [location, message, isUsable] : cases) {
        EXPECT_EQ(First(location).IsUsable(), isUsable) << location;
        EXPECT_THAT(log.Take(), HasSubstr(message));
    }
}

TEST_F(Locations, ACameraHasAtMost128) {
    std::string list;
    for (int i = 0; i < 130; ++i) {
        list += "file:a.xml\0"s;
    }
    GenICamURLParserGigEVisionDevice parser(log);
    parser.Parse(list);
    // Indexes 0 to 127 get records; 129 is the last of the 130 strings.
    EXPECT_EQ(parser.Records().size(), 128U);
    EXPECT_THAT(log.Take(), HasSubstr("Invalid URL index(129)! GigE Vision specifies a max. of 128 URL locations."));
}

TEST(HexStrings, FollowTheDigitRule) {
    // A 0X makes the number hexadecimal whatever the flag says. In 12a34.5, read as decimal, the
    // letter discards the 12 and the point ends the 34. A sign alone counts as 0.
    const std::tuple<const char*, bool, int64_t> cases[] = {{"", true, 0},         {"010002", false, 10002},
                                                            {"0XfF;", false, 255}, {"12a34.5", false, 34},
                                                            {"-1A", true, -26},    {"-", true, 0}};
    for (const auto& [text, isHex, expected] : cases) {
        // Starts at 1, so that a result of 0 has to have been written.
        int64_t value = 1;
        EXPECT_EQ(HexStringToInt64(text, value, isHex), 0);
        EXPECT_EQ(value, expected) << text;
    }
    uint32_t word = 0;
    EXPECT_EQ(HexStringToUInt32("123456789", word, true), -1);
    // Nine digits overflow 32 bits; the low eight remain.
    EXPECT_EQ(word, 0x23456789U);
}

class DescriptionFiles : public ::testing::Test {
protected:
    ~DescriptionFiles() override { fs::remove_all(folder); }

    /// Stored rather than deflated, so that the content can be found in it.
    static std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string path = Sandbox::Folder() / "archive.zip";
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        for (const auto& [name, content] : files) {
            zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0);
            zipWriteInFileInZip(zip, content.data(), content.size());
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        std::string archive;
        std::ignore = os::ReadOwnFile(path, archive);
        return archive;
    }

    bool Unzip(const std::string& archive) { return ReadDescriptionDataFromZip(xml, cache, "a.zip", archive, log); }

    std::vector<std::string> FilesWritten() const {
        std::vector<std::string> files;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code absent;
        for (const auto& entry : fs::recursive_directory_iterator(folder, absent)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path().lexically_relative(folder));
            }
        }
        return files;
    }

    TestLogger log;
    const fs::path folder = Sandbox::Folder() / "descriptions";
    const std::string cache = GetDescriptionCacheDirectory(folder / "data");
    std::string xml;
};

TEST_F(DescriptionFiles, TheFirstFileOfAnArchiveIsUnpackedAndStaysInsideTheCache) {
    // The first entry's path is reduced to cam.xml, and its text ends at the zero, without the
    // tail.
    EXPECT_TRUE(Unzip(Zip({{"../..\\cam.xml", "<first/>\0tail"s}, {"b.xml", "<second/>"}})));
    EXPECT_EQ(xml, "<first/>");
    EXPECT_THAT(log.Take(), HasSubstr("more than one file in a.zip (2)"));
    EXPECT_FALSE(StoreDescriptionDataToFile(cache, "x/..", "data", log));
    EXPECT_THAT(FilesWritten(), ElementsAre("data/genicam/cam.xml"));
}

TEST_F(DescriptionFiles, BrokenArchivesAreRefused) {
    const std::string good = Zip({{"a.xml", "<content/>"}});
    std::string flipped = good;
    // The stored checksum stays as it was, so the changed letter no longer fits it; -105 is
    // minizip's CRC error.
    flipped[good.find("content")] = 'C';
    std::string huge = good;
    // Offsets 22 and 24 lead to the uncompressed size in the local and the central header. It is
    // little-endian, so byte 3 is the highest, and 0x7F there claims nearly 2 GiB for ten bytes of
    // content.
    for (const size_t sizeField : {good.find("PK\3\4") + 22, good.find("PK\1\2") + 24}) {
        huge[sizeField + 3] = '\x7F';
    }
    const std::pair<std::string, const char*> cases[] = {{"no archive", "could not open a.zip"},
                                                         {flipped, "unzCloseCurrentFile returned -105"},
                                                         {huge, "too many"},
                                                         {Zip({}), "a.zip"}};
    for (const auto& [archive, message] : cases) {
        EXPECT_FALSE(Unzip(archive));
        EXPECT_THAT(log.Take(), HasSubstr(message));
    }
    EXPECT_THAT(FilesWritten(), IsEmpty());
}

TEST_F(DescriptionFiles, OnlyRegularFilesWithContentAreRead) {
    ASSERT_TRUE(StoreDescriptionDataToFile(cache, "empty.xml", "", log));
    for (const std::string& path : {cache + "/empty.xml", cache + "/missing.xml", cache, "/dev/zero"s}) {
        EXPECT_FALSE(ReadDescriptionDataFromFile(path, xml, log)) << path;
    }
}

}  // namespace
}  // namespace kq::test
