#include <set>

#include "kqcamsim/engine/Device.h"
#include "system/devices/LibraryTest.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

class Descriptions : public LibraryTest {
protected:
    static void SetLocations(sim::Camera& camera, const std::string& first, const std::string& second) {
        camera.With([&](sim::Device& device) {
            const std::string own = device.Registers().GetText("GevFirstURL");
            device.Registers().SetText("GevFirstURL", first.empty() ? own : first);
            device.Registers().SetText("GevSecondURL", second.empty() ? own : second);
        });
    }

    const fs::path m_cache = DataFolder() / "GenICam";
    const std::string m_location = "DescriptionFileLocations/XMLLocation0/";
};

TEST_F(Descriptions, PlainAndZippedOnesLeaveTheSameWholeCopyInTheCache) {
    std::string plain;
    const auto record = [&](std::string&, sim::Bytes& content) {
        content.resize(content.size() / 4 * 4 + 5, '\n');
        plain.assign(content.begin(), content.end());
    };
    const sim::Camera camera({.editDescription = record});
    Find(camera).open();
    EXPECT_EQ(ReadWholeFile(m_cache / "kqcamsim_generic.xml"), plain);

    const sim::Camera zipped({.zipDescription = true});
    Find(zipped);
    EXPECT_THAT(Entry(m_location + "FileName").readText(), EndsWith(".zip"));
    Entry("CustomDataDirectory").writeText(Sandbox::Folder() / "own");
    ASSERT_EQ(TryOpen(), errNone) << TakeLog();
    EXPECT_THAT(ReadWholeFile(Sandbox::Folder() / "own/genicam/kqcamsim_generic.xml"),
                HasSubstr(plain.substr(0, plain.size() - 5)));
}

TEST_F(Descriptions, ABrokenZipFailsTheOpenAndLeavesTheCameraFree) {
    const sim::Camera camera({.zipDescription = true,
                              .editDescription = [](std::string&, sim::Bytes& zip) { zip[zip.size() / 2] ^= 0x55; }});
    Find(camera);
    EXPECT_EQ(TryOpen(), errInternalError);
    EXPECT_THAT(TakeLog(), testing::AllOf(HasSubstr("kq::ReadDescriptionDataFromZip"),
                                          HasSubstr("Failed to read description data from device")));
    EXPECT_FALSE(camera.IsControlled());
    EXPECT_TRUE(Entry("DescriptionToUse").isWritable());
}

TEST_F(Descriptions, AHostileNameIsWrittenNowhereButInItsFolder) {
    const sim::Camera camera({.editDescription = [](std::string& name, sim::Bytes&) { name = "../../evil.xml"; }});
    Find(camera).open();
    Entry(m_location + "DestinationDirectory").writeText(Sandbox::Folder() / "a/b/c");
    EXPECT_EQ(Call(m_location + "Download@i"), errNone);
    std::set<fs::path> folders;
    for (const auto& file : fs::recursive_directory_iterator(Sandbox::Folder())) {
        if (file.path().filename() == "evil.xml") {
            folders.insert(file.path().parent_path());
        }
    }
    EXPECT_THAT(folders, ElementsAre(Sandbox::Folder() / "a/b/c", m_cache));

    Entry(m_location + "DestinationDirectory").writeText("/dev/null");
    EXPECT_EQ(Call(m_location + "Download@i"), errOperationFailed);
}

TEST_F(Descriptions, AnAbsurdLengthIsRefused) {
    sim::Camera camera;
    SetLocations(camera, "Local:big.xml;800000;7FFFFFFFFFFF", "");
    Find(camera);
    EXPECT_EQ(TryOpen(), errInternalError);
    EXPECT_THAT(TakeLog(), HasSubstr("too many for a description"));
}

TEST_F(Descriptions, AFileThatHoldsMoreThanItsSizeSaysIsReadNoFurtherThanTheBound) {
    sim::Camera camera;
    SetLocations(camera, "File:///proc/self/pagemap", "");  // it reports no size, and holds gigabytes
    Find(camera);
    EXPECT_EQ(TryOpen(), errInternalError);
    EXPECT_THAT(TakeLog(), HasSubstr("Cannot open file /proc/self/pagemap"));
}

TEST_F(Descriptions, AnUnusableLocationDoesNotShiftTheNext) {
    sim::Camera camera;
    SetLocations(camera, "Local:empty.xml;0;0", "");
    Find(camera);
    EXPECT_THAT(Entry("DescriptionToUse").choices(), ElementsAre("CustomFile", "XMLLocation1"));
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
}

TEST_F(Descriptions, FilesAreFoundInTheCacheInAnyCaseOrNamedByTheClient) {
    sim::Camera camera;
    SetLocations(camera, "File:Camera.xml", "");
    Find(camera);
    EXPECT_EQ(TryOpen(), errInternalError);
    ASSERT_EQ(Call("DescriptionFileLocations/XMLLocation1/Download@i"), errNone);
    fs::rename(m_cache / "kqcamsim_generic.xml", m_cache / "CAMERA.XML");
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
    m_device->close();

    fs::rename(m_cache / "CAMERA.XML", Sandbox::Folder() / "mine.txt");
    EXPECT_FALSE(Entry("CustomDescriptionFileName").isVisible());
    Entry("DescriptionToUse").writeText("CustomFile");
    EXPECT_TRUE(Entry("CustomDescriptionFileName").isVisible());
    Entry("CustomDescriptionFileName").writeText(Sandbox::Folder() / "mine.txt");
    EXPECT_EQ(TryOpen(), errNone) << TakeLog();
}

}  // namespace
}  // namespace kq::test
