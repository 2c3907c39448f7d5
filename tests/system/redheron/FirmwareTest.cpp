/*
 * Sends a firmware image to a simulated camera, either from the transfer buffer or from a file,
 * and checks when the camera is reset. An update from the buffer stores the image, resets the
 * camera and waits until that same camera answers again; a failure before the reset must leave it
 * running. An upload from a file stores the image without a reset.
 */
#include <fstream>

#include "kqcamsim/engine/Device.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;

class Firmware : public RedHERONTest {
protected:
    int Update() const {
        // The buffer has to be filled first, as the update takes the image from there.
        Base("FileExchange/TransferBuffer").writeBinary({m_image.begin(), m_image.end()});
        return Run("DoFirmwareUpdate@i");
    }

    const sim::Bytes m_image = Noise(70'001, 1);
};

TEST_F(Firmware, ArrivesByteForByteAndTheCameraIsFoundAgain) {
    Start(Model("x"));
    EXPECT_EQ(Update(), errNone);
    EXPECT_EQ(LastResult(), "File successfully uploaded to device");
    EXPECT_EQ(Camera().StoredFile("DeviceFirmware"), m_image);
    EXPECT_THAT(TakeWrites("DeviceReset"), SizeIs(1));
    Camera().With([](sim::Device& device) { EXPECT_TRUE(device.IsReachable()); });

    m_device->close();
    m_manager->update();
    EXPECT_EQ(Client(*m_device).Grab().result(), "OK");
}

TEST_F(Firmware, FailedTransferOrFlashWriteIsAnErrorWithoutAReset) {
    Start(Model("x"));
    // Run directly, because Update would fill the buffer.
    EXPECT_EQ(Run("DoFirmwareUpdate@i"), errFileReadFailed);
    EXPECT_EQ(LastResult(), "ERROR: Transfer buffer is empty");

    Camera().Set("FlashDefect", 1);
    EXPECT_EQ(Update(), errExecutionFailed);
    EXPECT_EQ(LastResult(), "ERROR: Failed to write firmware to non-volatile memory");

    // The flash is still defective, but the transfer comes before the flash write, so its error is
    // the one reported.
    Camera().RefuseWrites("FileAccessBuffer");
    EXPECT_EQ(Update(), errFileReadFailed);
    EXPECT_EQ(LastResult(), "ERROR: Failed to upload file to device");
    EXPECT_THAT(TakeWrites("DeviceReset"), IsEmpty());
    Shoot();
}

TEST_F(Firmware, CameraThatStaysAwayIsAnErrorWhoeverElseAnswers) {
    Configure("<Property name='DeviceResetTimeout_ms' type='int'>1</Property>");
    // This second camera keeps answering while the first is away, and must not be taken for it.
    AddCamera(Model("x"));
    Start(Model("x"));
    StayDownAfter("DeviceReset");
    EXPECT_EQ(Update(), errTimeout);
    EXPECT_THAT(LastResult(), StartsWith("Failed to update the firmware"));
}

TEST_F(Firmware, UploadFromAFileDoesNotReset) {
    Start(Model("x"));
    const std::string path = Sandbox::Folder() / "firmware.bin";
    EXPECT_EQ(Run("DoFileUpload@i"), errFileOpenFailed);
    Set({{"FileExchange/SourceFileName", path.c_str()}});
    EXPECT_EQ(Run("DoFileUpload@i"), errFileOpenFailed);
    // The file now exists but is empty, which turns the open error into a read error. It stays
    // open, hence the flush below.
    std::ofstream file(path, std::ios::binary);
    EXPECT_EQ(Run("DoFileUpload@i"), errFileReadFailed);
    file << std::string(m_image.begin(), m_image.end()) << std::flush;
    EXPECT_EQ(Run("DoFileUpload@i"), errNone);
    EXPECT_EQ(Camera().StoredFile("DeviceFirmware"), m_image);
    EXPECT_THAT(TakeWrites("DeviceReset"), IsEmpty());
    EXPECT_EQ(Run("DoFileDownload@i"), errFeatureNotAvailable);
}

}  // namespace
}  // namespace kq::test
