/*
 * Moves files between the host and a simulated camera's file store, and runs the install, execute
 * and firmware update commands that work on the stored files. The fixture's helpers set the
 * FileExchange names and run the method, which answers an error code and leaves its text for
 * LastResult. The names persist between calls, so a test that runs a method directly works with
 * what the previous helper left. The recorded FileCommand writes show whether an opened file was
 * closed again, also after a failure.
 */
#include <fstream>
#include <thread>

#include "kqcamsim/engine/Device.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;

class FileStore : public RedHERONTest {
protected:
    // Sets just the destination, a name on the camera; the source is the file that OfferFile puts
    // up.
    int Upload(const std::string& name) const {
        OfferFile("up.bin", m_content);
        Set({{"FileExchange/DestinationFileName", name.c_str()}});
        return Run("DoFileUpload@i");
    }
    // Here the destination is a path on the host, and it stays set afterwards. An upload run
    // without setting a new name would take that path for a name on the camera.
    int Download(const char* name, const std::string& path) const {
        Set({{"FileExchange/SourceFileName", name}, {"FileExchange/DestinationFileName", path.c_str()}});
        return Run("DoFileDownload@i");
    }
    std::string CameraPath() const {
        std::string path;
        Camera().With([&](sim::Device& device) { path = device.Registers().GetText("LocalFilePath"); });
        return path;
    }

    // 70'001 is no multiple of four, so the transfer has to be padded to 70'004 bytes and the
    // padding cut off again on the way back.
    const sim::Bytes m_content = Noise(70'001, 1);
    const std::string m_localPath = Sandbox::Folder() / "down.bin";
};

TEST_F(FileStore, FileGoesUpAndComesBackByteForByte) {
    Start(Model("p"));
    // The leading backslash has to arrive as a slash, as the next line finds the file under
    // /data.bin.
    EXPECT_EQ(Upload("\\data.bin"), errNone);
    EXPECT_EQ(Camera().StoredFile("/data.bin"), m_content);
    EXPECT_EQ(Camera().Get("FileExchangeBufferSize"), 70'004);
    // Drops the writes of the upload, so that the list of FileCommand values below is the
    // download's alone.
    TakeWrites();
    // Text mode changes the command that opens the file, but the bytes must still come back
    // unconverted.
    Set({{"FileExchange/TransferMode", "Text"}});
    EXPECT_EQ(Download("/data.bin", m_localPath), errNone);
    EXPECT_EQ(LastResult(), "No error");
    EXPECT_EQ(ReadWholeFile(m_localPath), std::string(m_content.begin(), m_content.end()));
    EXPECT_THAT(TakeWrites("FileCommand"),
                ElementsAre("FileCommand=NOP", "FileCommand=OpenForTextRead", "FileCommand=Close"));
}

TEST_F(FileStore, OperationsOfTwoClientsTakeTurns) {
    Start(Model("p"));
    OfferFile("up.bin", m_content);
    Set({{"FileExchange/DestinationFileName", "data.bin"}});
    const acquire::Method upload(Base("FileExchange/DoFileUpload@i"));
    std::array<int64_t, 2> results{};
    {
        // The thread is joined at the end of this block, before the results are read. Each call
        // writes its own array element, so the two need no lock.
        const std::jthread other([&] { results[1] = upload.call(); });
        results[0] = upload.call();
    }
    EXPECT_THAT(results, Each(errNone));
    EXPECT_EQ(Camera().StoredFile("data.bin"), m_content);
}

TEST_F(FileStore, CameraThatLiesAboutItsSizesLeavesTheLocalFileUntouched) {
    // Eight bytes and a minimum of -1 let these registers hold the negative and the more than
    // 32-bit wide values below.
    Start(Model("p",
                "<Integer Name='FileExchangeBufferSize' sim:reg='RW' sim:size='8'><Min>-1</Min></Integer>"
                "<Integer Name='FileSize' sim:reg='RW' sim:size='8'><Min>-1</Min></Integer>"));
    ASSERT_EQ(Upload("data.bin"), errNone);
    std::ofstream(m_localPath) << "precious";
    // 70'005 is one more than the buffer of 70'004 holds. Cut to 32 bits, (1 << 32) + 4 would pass
    // as 4 and 1 << 40 as 0, so the sizes must be compared in full width.
    const std::pair<const char*, int64_t> lies[] = {{"FileSize", 70'005},
                                                    {"FileSize", -1},
                                                    {"FileSize", 0},
                                                    {"FileSize", (int64_t{1} << 32) + 4},
                                                    {"FileExchangeBufferSize", -1},
                                                    {"FileExchangeBufferSize", int64_t{1} << 40},
                                                    {"FileExchangeBufferSize", 1 << 23}};
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.second);
        Camera().With([lie](sim::Device& device) {
            device.Registers().OnWrite("FileCommand", [lie, &registers = device.Registers()](const auto&) {
                // Both sizes are set to the truth first, so that one value is wrong in each round.
                // This happens on the write of a FileCommand, thus before the driver reads the
                // sizes.
                registers.Set("FileSize", 70'001);
                registers.Set("FileExchangeBufferSize", 70'004);
                registers.Set(lie.first, lie.second);
            });
        });
        EXPECT_EQ(Download("data.bin", m_localPath), lie.second == 0 ? errOperationFailed : errExecutionFailed);
        // The local file may be opened for writing just when the sizes have proved plausible,
        // since opening it would already empty it.
        EXPECT_EQ(ReadWholeFile(m_localPath), "precious");
        EXPECT_EQ(TakeWrites("FileCommand").back(), "FileCommand=Close");
    }
}

TEST_F(FileStore, RefusalsSayWhy) {
    Start(Model("p"));
    const auto expect = [&](int result, int code, const std::string& text) {
        EXPECT_EQ(result, code) << text;
        EXPECT_THAT(LastResult(), StartsWith(text));
    };
    // These three come first, while no name has been set.
    expect(Run("DoFileDownload@i"), errFileOpenFailed, "No file selected for downloading");
    expect(Run("DoInstallFile@i"), errInvalidParameter, "No target file name selected");
    expect(Run("DoExecuteFile@i"), errInvalidParameter, "No target command selected");
    expect(Upload("sub\\file"), errInvalidParameter, "This operation does not support a full path");
    expect(Upload(std::string(64, 'a')), errInvalidParameter,
           "The destination file name length(64) exceeds the max. length(63)");
    expect(Upload(std::string(63, 'a')), errNone, "No error");
    OfferFile("empty", {});
    expect(Run("DoFileUpload@i"), errFileReadFailed, "Failed to read 0 bytes from file ");
    // The file grows to 4294967301 bytes, whose low 32 bits are 5. A length kept in 32 bits would
    // upload five bytes and report success.
    std::filesystem::resize_file(Sandbox::Folder() / "empty", (uint64_t{1} << 32) + 5);
    expect(Run("DoFileUpload@i"), errFileReadFailed, "Failed to read 4294967301 bytes from file ");
    expect(Download("nothing", m_localPath), errInvalidParameter, "The device returned an error: FileNotFound");
    // The destination is still the local path from the failed download above, which is why it is
    // refused as a full path.
    expect(Run("DoFileUpload@i"), errInvalidParameter, "This operation does not support a full path");
    // The source exists since the upload of 63 characters, so it is the local side that fails:
    // there is no folder named down.bin.
    expect(Download(std::string(63, 'a').c_str(), m_localPath + "/below"), errInputParameterInvalid,
           "Could not create or open destination file ");
    Camera().RefuseWrites("FileExchangeBuffer");
    expect(Upload("data.bin"), errExecutionFailed, "Failed to upload file (");
    EXPECT_EQ(TakeWrites("FileCommand").back(), "FileCommand=Close");
}

TEST_F(FileStore, MissingFeatureIsNamed) {
    Start(Model("p", "<sim:Remove Name='FileInstall'/>"));
    // FileInstall alone is missing, yet download and upload are refused too: they check for the
    // group of features and not just for those they use.
    EXPECT_EQ(Run("DoFileDownload@i"), errFeatureNotAvailable);
    EXPECT_THAT(LastResult(), EndsWith("FileSize node: valid, FileInstall node: invalid, LocalFilePath node: valid)"));
    EXPECT_EQ(Run("DoFileUpload@i"), errFeatureNotAvailable);
    EXPECT_THAT(LastResult(), EndsWith("FileLastError node: valid, LocalFilePath node: valid)"));
}

TEST_F(FileStore, CommandsAreWaitedForButNotForEver) {
    Configure("<Property name='DeviceCommandTimeout_ms' type='int'>1</Property>");
    Start(Model("p"));
    Set({{"FileExchange/ExecutionCommand", "ls a\\b /c"}, {"FileExchange/DestinationFileName", "package"}});
    EXPECT_EQ(Run("DoExecuteFile@i"), errNone);
    // The command goes through the same register as a file name but must keep its backslash.
    EXPECT_EQ(CameraPath(), "ls a\\b /c");
    EXPECT_EQ(Run("DoInstallFile@i"), errNone);
    EXPECT_THAT(TakeWrites("FileInstall"), SizeIs(1));
    // From here the command is accepted but does not finish, so the wait of one millisecond has to
    // end in an error.
    Camera().Set("FileCommandsHang", 1);
    EXPECT_EQ(Run("DoInstallFile@i"), errExecutionFailed);
    EXPECT_THAT(LastResult(), StartsWith("Failed to install file (FileInstall has not finished in time"));
}

TEST_F(FileStore, FirmwareUpdateIsDoneWhenTheCameraHasTakenItAndIsBack) {
    Start(Model("p"));
    Set({{"FileExchange/DestinationFileName", "firmware"}});
    // Nothing is stored under that name yet, so the update must fail before it resets the camera.
    EXPECT_EQ(Run("DoFirmwareUpdate@i"), errExecutionFailed);
    EXPECT_THAT(TakeWrites("DeviceReset"), IsEmpty());

    ASSERT_EQ(Upload("firmware"), errNone);
    EXPECT_EQ(Run("DoFirmwareUpdate@i"), errNone);
    EXPECT_EQ(Camera().StoredFile("DeviceFirmware"), m_content);
    EXPECT_THAT(TakeWrites("DeviceReset"), SizeIs(1));

    // The reset has ended the old connection, so the device is closed, found and opened anew
    // before the second half.
    m_device->close();
    ASSERT_TRUE(Rediscover());
    m_device->open();
    Configure("<Property name='DeviceResetTimeout_ms' type='int'>1</Property>");
    StayDownAfter("DeviceReset");
    // The name is set again because the device was reopened since.
    Set({{"FileExchange/DestinationFileName", "firmware"}});
    EXPECT_EQ(Run("DoFirmwareUpdate@i"), errTimeout);
    EXPECT_EQ(LastResult(), "Failed to update the firmware(-2134).\n");
}

TEST_F(FileStore, CameraWithTheLongestSerialNumberIsFoundAfterItsUpdate) {
    sim::CameraConfig config = Model("p");
    // Sixteen characters fill the whole field. Code that reads up to a zero would run on into the
    // next field, and the camera would not be recognised after its reset.
    config.identity.serial = "P0123456789ABCDE";  // no room for a terminator in a discovery answer
    Start(config);
    Configure("<Property name='DeviceResetTimeout_ms' type='int'>30000</Property>");
    ASSERT_EQ(Upload("firmware"), errNone);
    EXPECT_EQ(Run("DoFirmwareUpdate@i"), errNone);
    EXPECT_EQ(LastResult(), "No error");
}

}  // namespace
}  // namespace kq::test
