/*
 * Changes a simulated camera's identity, version and user data through the methods of its device
 * entry, and checks what reached the camera's registers. The configuration that offers these
 * methods is written in the constructor, before a search reads it. FindS() and FindX() then start
 * a camera of one model and make it the current device. The tests compare the result code, the
 * HWUpdateResult text, the log and the recorded register writes. A power cycle followed by a new
 * search shows what the camera has really kept.
 */
#include "kqcamsim/engine/Device.h"
#include "props/PropHandling.h"
#include "system/devices/LibraryTest.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Flash : public LibraryTest {
protected:
    Flash() { Offer(""); }

    // Replaces the whole configuration, so a test's own settings are passed in and the four
    // properties are appended to them again. "DeviceVersion", for example, becomes
    // RegisterSetDeviceVersionFunction. It has to run before the camera is searched for.
    static void Offer(std::string settings) {
        for (const char* name : {"SerialAndType", "ManufacturerAndMAC", "FirmwareStorageLocation", "DeviceVersion"}) {
            settings += std::string("<Property name='RegisterSet") + name + "Function' type='int'>1</Property>";
        }
        Configure(settings);
    }
    void FindS() { Find(m_camera.emplace(sim::CameraConfig{.model = "s"})); }
    void FindX(const char* firmware = "FW=1.0.60.0") {
        Find(m_camera.emplace(sim::CameraConfig{.model = "x", .identity = {.manufacturerInfo = firmware}}));
        Entry("InterfaceLayout").writeText("GenICam");
    }
    // Takes the recorded writes out of the camera, so each call reports only those since the call
    // before. Addresses below the end of the bootstrap registers are left out, which hides the
    // writes that merely take and release control.
    std::vector<std::string> FlashWrites() {
        std::vector<std::string> names;
        for (const sim::RegisterWrite& write : m_camera->TakeWrites()) {
            if (write.address >= gev::Bootstrap::End) {
                names.push_back(write.name);
            }
        }
        return names;
    }

    // Copies the bytes within With(), so that nothing refers to the device's memory after the
    // access has ended.
    sim::Bytes InCamera(const std::string& name) const {
        sim::Bytes bytes;
        m_camera->With([&](sim::Device& device) {
            const auto memory = device.Registers().Memory(name);
            bytes.assign(memory.begin(), memory.end());
        });
        return bytes;
    }

    std::optional<sim::Camera> m_camera;
};

TEST_F(Flash, AnSTakesANewIdentityInManufacturerMode) {
    FindS();
    EXPECT_FALSE(Entry("SetDeviceVersion@is").isValid());
    // An address of four bytes instead of six is refused before manufacturer mode is entered, as
    // the empty list of writes shows.
    EXPECT_EQ(Call("SetManufacturerAndMACFunction@iss", {"kq", "02:4b:51:50"}), errInputParameterInvalid);
    EXPECT_THAT(FlashWrites(), IsEmpty());
    EXPECT_EQ(Call("SetManufacturerAndMACFunction@iss", {"kq", "02:4b:51:50:00:aa"}), errNone);
    // The mode is switched on before the first flash register and off after the commit, hence its
    // two appearances.
    EXPECT_THAT(FlashWrites(), ElementsAre("ManufacturerMode", "FlashManufacturer", "FlashMACHigh", "FlashMACLow",
                                           "FlashCommit", "ManufacturerMode"));
    EXPECT_EQ(Call("SetSerialAndType@iss", {"0123456789abcdef", "Model 7"}), errNone);
    EXPECT_EQ(m_camera->Get("ManufacturerMode"), 0);
    EXPECT_FALSE(m_camera->IsControlled());

    m_camera->PowerCycle();
    ASSERT_TRUE(Rediscover());
    // The camera comes back under its new serial number, and Rediscover() does not set m_device,
    // so the device is looked up again before Entry() is used.
    m_device = m_manager->find("0123456789abcdef");
    ASSERT_NE(m_device, nullptr);
    EXPECT_EQ(Entry("Product").readText(), "Model 7");
    EXPECT_EQ(Entry("Manufacturer").readText(), "KELDORAN");
    EXPECT_EQ(Entry("DeviceMACAddress").readText(), "02:4b:51:50:00:aa");
}

TEST_F(Flash, ATextLongerThanItsRegisterIsRefusedBeforeTheCameraIsTouched) {
    const std::string longest(32, 't');
    // Takes both registers' contents before the call and compares them after it, so that a change
    // shows even if no write was recorded.
    const auto refused = [&](const char* method, const std::vector<acquire::Method::Argument>& texts) {
        const sim::Bytes serial = InCamera("FlashSerial");
        const sim::Bytes type = InCamera("FlashType");
        EXPECT_EQ(Call(method, texts), errValTooLarge) << method;
        EXPECT_EQ(Entry("HWUpdateResult").readText(), "Error setting device ID.");
        EXPECT_THAT(FlashWrites(), IsEmpty());
        EXPECT_EQ(InCamera("FlashSerial"), serial);
        EXPECT_EQ(InCamera("FlashType"), type);
        EXPECT_FALSE(m_camera->IsControlled());
    };
    FindS();
    EXPECT_EQ(Entry("HWUpdateResult").readText(), "No update has been performed so far");
    refused("SetSerialAndType@iss", {"0123456789abcdefX", "Model 7"});
    EXPECT_THAT(TakeLog(), HasSubstr("17 bytes do not fit the 16 of the register at 0xb00010b0"));
    // The serial number fits here and only the type is too long, with 33 bytes for 32. The serial
    // number must stay unchanged as well, so both texts have to be checked before the first write.
    refused("SetSerialAndType@iss", {"1", longest + "X"});
    refused("SetManufacturerAndMACFunction@iss", {longest + "X", "02:4b:51:50:00:aa"});
    FindX();
    EXPECT_EQ(Entry("HWUpdateResult").readText(), "No update has been performed so far");
    refused("SetSerialAndType@iss", {"0123456789abcdefX", longest});
    refused("SetDeviceVersion@is", {longest + "X"});

    const std::string serial = m_camera->Serial();
    m_camera->PowerCycle();
    ASSERT_TRUE(Rediscover());
    EXPECT_NE(m_manager->find(serial), nullptr);
}

TEST_F(Flash, AWrongKeyWritesNothingAndIsNotLogged) {
    Offer("<Property name='ManufacturerModeKey' type='int'>0x12345678</Property>");
    FindS();
    EXPECT_EQ(Call("SetSerialAndType@iss", {"1", "2"}), errOperationFailed);
    EXPECT_EQ(Entry("HWUpdateResult").readText(), "Error during firmware update.");
    EXPECT_THAT(FlashWrites(), IsEmpty());
    // The key must not appear in the log in either spelling: 0x12345678 is 305419896 in decimal.
    EXPECT_THAT(TakeLog(), testing::AllOf(HasSubstr("Failed to switch to manufacturer mode"),
                                          Not(HasSubstr("12345678")), Not(HasSubstr("305419896"))));
}

TEST_F(Flash, AnXCommitsWithItsWordAndReportsEveryFailedWrite) {
    FindX();
    EXPECT_FALSE(Entry("SetManufacturerAndMACFunction@iss").isValid());
    EXPECT_EQ(Call("SetDeviceVersion@is", {"B"}), errNone);
    // This model needs no manufacturer mode: the register is written and then committed.
    EXPECT_THAT(FlashWrites(), ElementsAre("FlashDeviceVersion", "FlashCommit"));
    m_camera->RefuseWrites("FlashType");
    EXPECT_EQ(Call("SetSerialAndType@iss", {"1", "2"}), errOperationFailed);
    EXPECT_THAT(TakeLog(), HasSubstr("Failed to write 32 bytes to device"));

    // While the client has the camera open, the methods that write flash are refused as busy.
    // Setting the storage location still works, and the client keeps its control.
    m_device->open();
    EXPECT_EQ(Call("SetDeviceVersion@is", {"C"}), errDeviceBusy);
    EXPECT_EQ(Call("UserData/WriteUserDataToHardware@i"), errDeviceBusy);
    EXPECT_EQ(Call("SetFirmwareStorageLocation@ii", {1}), errNone);
    EXPECT_EQ(m_camera->Get("FirmwareStorageLocation"), 1);
    EXPECT_TRUE(m_camera->IsControlled());
}

TEST_F(Flash, UserDataThatCannotBeStoredWholeIsRefusedAndTheCameraKeepsItsOwn) {
    FindX();
    Call("UserData/CreateUserDataEntry@i");
    Entry("UserData/Entries/Entry0/Name").writeText("stored");
    ASSERT_EQ(Call("UserData/WriteUserDataToHardware@i"), errNone);
    // Empties the record of the successful write, so that the check below sees only what the
    // refused one does.
    FlashWrites();
    const sim::Bytes memory = InCamera("UserMemory");

    Entry("UserData/Entries/Entry0/Name").writeText(std::string(300, 'n'));
    EXPECT_EQ(Call("UserData/WriteUserDataToHardware@i"), errValTooLarge);
    EXPECT_EQ(Entry("HWUpdateResult").readText(), "Error user data too long.");
    EXPECT_THAT(TakeLog(), HasSubstr("Its name has 300 bytes, at most 255 can be stored."));
    EXPECT_THAT(FlashWrites(), IsEmpty());
    EXPECT_EQ(InCamera("UserMemory"), memory);
    m_camera->PowerCycle();
    ASSERT_TRUE(Rediscover());
    // The long name existed only in the host's entry. The search after the power cycle reads the
    // camera's memory again and brings back the stored name.
    EXPECT_EQ(Entry("UserData/Entries/Entry0/Name").readText(), "stored");
}

TEST_F(Flash, UserDataComesBackFromTheCamera) {
    FindX("FW=1.0.59.15");
    EXPECT_FALSE(Entry("UserData").isValid());
    FindX();
    EXPECT_EQ(Entry("Capabilities").readText(), "NonVolatileUserData");
    Call("UserData/CreateUserDataEntry@i");
    Entry("UserData/Entries/Entry0/Name").writeText("stored");
    EXPECT_EQ(Call("UserData/WriteUserDataToHardware@i"), errNone);

    Entry("UserData/Entries/Entry0/Name").writeText("refused");
    // The host's entry already reads "refused" when the camera rejects the write, so the name read
    // after the power cycle can only come from the camera.
    m_camera->RefuseWrites("UserMemory");
    EXPECT_EQ(Call("UserData/WriteUserDataToHardware@i"), errOperationFailed);
    m_camera->PowerCycle();
    ASSERT_TRUE(Rediscover());
    EXPECT_EQ(Entry("UserData/Entries/Entry0/Name").readText(), "stored");
}

}  // namespace
}  // namespace kq::test
