/*
 * Uploads description files and FPGA images into a simulated camera's flash and checks what is
 * stored, what is refused and what state is left behind. An upload checks its input, enters
 * manufacturer mode, raises the command time-out, erases and writes the flash, and for a
 * description reads it back and sets its URLs. Whatever the outcome, the mode must be 0 and the
 * time-out normal again. A new description takes effect at the next open after a power cycle, so
 * tests close the device, cycle the camera and open it again to see it.
 */
#include <thread>

#include "kqcamsim/engine/Device.h"
#include "kqcamsim/engine/Zip.h"
#include "system/redheron/RedHERONTest.h"

namespace kq::test {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// 128 KiB, the unit in which the flash is erased and in which the size limits below are counted.
constexpr size_t kSector = 0x20000;

sim::Bytes Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class FlashUpload : public RedHERONTest {
protected:
    // No destination is set: the name of the offered file decides by its extension what kind of
    // upload it is.
    int Upload(const std::string& name, const sim::Bytes& content) const {
        OfferFile(name, content);
        return Run("DoFileUpload@i");
    }
    /// The camera's own description, with a changed tool tip.
    sim::Bytes Description(const std::string& toolTip = "The exposure time.") const {
        std::string xml = Text("DescriptionFile");
        // If the tool tip were not in the description, find would yield npos and replace would
        // throw, so a test cannot go on with an unchanged file.
        xml.replace(xml.find(kToolTip), std::string_view(kToolTip).size(), toolTip);
        return {xml.begin(), xml.end()};
    }
    /// What the camera opens with after its next power cycle.
    std::string ToolTipAfterPowerCycle() const {
        m_device->close();
        // The cycle has to lie between the close and the open, as the description is read at the
        // open.
        Camera().PowerCycle();
        m_device->open();
        return Base("Expose_us").documentation();
    }
    std::string Text(const char* feature) const {
        std::string text;
        Camera().With([&](sim::Device& device) { text = device.Registers().GetText(feature); });
        return text;
    }
    void SetFirmwareVersion(const char* text) const {
        Camera().With([&](sim::Device& device) { device.Registers().SetText("DeviceFirmwareVersion", text); });
    }

    /// With the time-out of a flash write, a command whose answer is lost is not repeated for five seconds.
    bool TimeoutIsRaised() const {
        // Drops one acknowledgement and measures how long the write then takes. The answer's code
        // follows the two status bytes. Register reads are passed over before isFirst is consumed,
        // so a heartbeat in between cannot use up the one loss.
        Camera().SetFaults({.editAcknowledge = [isFirst = true](sim::Bytes& packet) mutable {
            const auto answer = os::ByteReader(os::ByteView(packet).subspan(2), gev::kWireOrder).U16();
            if (answer != kReadRegisterAcknowledge && std::exchange(isFirst, false)) {  // that may be a heartbeat's
                packet.clear();
            }
        }});
        const auto start = sim::Clock::now();
        // Toggles the mode, so that the value differs from the current one and a write really goes
        // out.
        Set({{"GP-OUT0/Mode", Base("GP-OUT0/Mode").readText() == "Manual" ? "InternalVD" : "Manual"}});
        return sim::Clock::now() - start >= 5s;
    }

    static constexpr uint16_t kReadRegisterAcknowledge = 0x81;
    static constexpr const char* kToolTip = "The exposure time.";
};

TEST_F(FlashUpload, NextOpenLoadsTheUploadedDescription) {
    Start(Model("s"));
    std::string xml = Text("DescriptionFile");
    const std::string oldTip = "The exposure time.";
    xml.replace(xml.find(oldTip), oldTip.size(), "Fresh from the flash.");
    EXPECT_EQ(Upload("New.XML", {xml.begin(), xml.end()}), errNone);
    EXPECT_EQ(LastResult(), "No error");
    EXPECT_THAT(TakeWrites("FlashErase"),
                ElementsAre("FlashErase=1093140480", "FlashErase=1093271552", "FlashErase=1093402624"));
    EXPECT_THAT(Text("GevSecondURL"), MatchesRegex("http://.*/New.XML"));
    EXPECT_EQ(Camera().Get("ManufacturerMode"), 0);
    EXPECT_FALSE(TimeoutIsRaised());

    m_device->close();
    Camera().PowerCycle();
    m_device->open();
    EXPECT_THAT(Base("Expose_us").documentation(), HasSubstr("Fresh from the flash."));
    // Both texts are the same number, in hexadecimal and in decimal; the log must show it in
    // neither form.
    EXPECT_THAT(TakeLog(), AllOf(Not(HasSubstr("6B714D4D")), Not(HasSubstr("1802587469"))));
}

TEST_F(FlashUpload, UploadsOfTwoClientsTakeTurns) {
    Start(Model("s"));
    const std::string xml = Text("DescriptionFile");
    OfferFile("Same.xml", {xml.begin(), xml.end()});
    const acquire::Method upload(Base("FileExchange/DoFileUpload@i"));
    std::array<int64_t, 2> results{};
    {
        const std::jthread other([&] { results[1] = upload.call(); });
        results[0] = upload.call();
    }
    EXPECT_THAT(results, Each(errNone));
    EXPECT_EQ(LastResult(), "No error");
    EXPECT_EQ(Camera().Get("ManufacturerMode"), 0);
    // Two uploads of three pages each, so both ran in full and neither was skipped or merged.
    EXPECT_THAT(TakeWrites("FlashErase"), SizeIs(6));
}

TEST_F(FlashUpload, ZippedDescriptionIsWrittenAsItCame) {
    Start(Model("s"));
    // The driver must look into the archive to check it, but store the archive itself; the open
    // after the power cycle then unzips it.
    const sim::Bytes zip = sim::Zip("New.xml", Description("Fresh from the archive."));
    EXPECT_EQ(Upload("New.zip", zip), errNone);
    EXPECT_EQ(LastResult(), "No error");
    EXPECT_THAT(ToolTipAfterPowerCycle(), HasSubstr("Fresh from the archive."));
}

TEST_F(FlashUpload, DescriptionThatCouldNotBeOpenedIsRefusedWithNothingWritten) {
    Start(Model("s"));
    const sim::Bytes xml = Description("Never in the flash.");
    const sim::Bytes zip = sim::Zip("New.xml", xml);
    const struct {
        const char* name;
        sim::Bytes content;
        const char* reason;
    } files[] = {
        {"Cut.xml", {xml.begin(), xml.begin() + std::ssize(xml) / 2}, "Malformed description at byte "},
        {"Prose.xml", Bytes("no XML at all"), "No document element found"},
        {"Plain.zip", xml, "it cannot be unzipped: could not open "},
        {"Cut.zip", {zip.begin(), zip.end() - 30}, "it cannot be unzipped: "},
        {"Rootless.xml", Bytes("<RegisterDescription/>"), "root category"},
    };
    // Drops the writes of the open, so the check after the loop covers the uploads alone.
    TakeWrites();
    for (const auto& [name, content, reason] : files) {
        EXPECT_EQ(Upload(name, content), errFileReadFailed) << name;
        EXPECT_THAT(LastResult(), AllOf(StartsWith("ERROR: File "), HasSubstr(name), HasSubstr(reason))) << name;
    }
    EXPECT_THAT(TakeWrites(), IsEmpty());
    EXPECT_EQ(ToolTipAfterPowerCycle(), kToolTip);
}

TEST_F(FlashUpload, FailureAtAnyStageIsAnErrorAndLeavesTheCameraAsItWasFound) {
    Start(Model("s"));
    sim::Bytes description = Description();
    // Makes the remainder by four exactly 2: 1001 bytes become 1000 + 2 = 1002.
    description.resize(description.size() / 4 * 4 + 2, ' ');  // two bytes of padding follow it in the flash
    const auto expectFailure = [&](const std::string& file, const std::string& text) {
        // An FPGA image is not checked for content, so noise will do; a description must be valid
        // to get as far as the flash.
        EXPECT_EQ(Upload(file, file.ends_with(".fpg") ? Noise(10, 1) : description), errOperationFailed) << text;
        EXPECT_THAT(LastResult(), StartsWith("ERROR: " + text));
        EXPECT_EQ(Camera().Get("ManufacturerMode"), 0) << text;
        EXPECT_FALSE(TimeoutIsRaised()) << text;
    };
    // In the order in which an upload reaches them. The last one needs an FPGA file, as a
    // description is saved through another register.
    const struct {
        const char* refused;
        const char* text;
        const char* file = "a.xml";
    } stages[] = {{"ManufacturerMode", "Failed to switch to manufacturer mode("},
                  {"FlashErase", "Failed to erase flash page 0(zero-based)("},
                  {"DescriptionFlash", "Failed to upload the file to flash("},
                  {"FlashFirstURL", "Failed to write URL to device("},
                  {"FlashSecondURL", "Failed to write URL to device("},
                  {"DescriptionSave", "Failed to save the changes applied to flash("},
                  {"FPGACommand", "Failed to save the changes applied to flash(", "a.fpg"}};
    for (const auto& [refused, text, file] : stages) {
        Camera().RefuseWrites(refused);
        expectFailure(file, text);
        // Lifts the refusal, or the next round would fail at this stage again and not at its own.
        Camera().RefuseWrites(refused, gev::Status::Success);
    }

    Camera().With([padding = description.size()](sim::Device& device) {  // a bad cell, in the padding
        // The index equals the description's size, which is the first byte of padding. The
        // comparison must therefore cover the padding too, not just the file's own bytes.
        device.Registers().OnRead("DescriptionFlash",
                                  [&device, padding] { device.Registers().Memory("DescriptionFlash")[padding] = 1; });
    });
    expectFailure("a.xml", "The file uploaded file and the file downloaded for verification don't match");

    Camera().SetFaults({.editAcknowledge = [](sim::Bytes& packet) {
        constexpr uint8_t kReadMemoryAcknowledge = 0x85;
        // Byte 0 is the high byte of the status and byte 3 the low byte of the answer's code. Just
        // memory reads fail, so writing succeeds and the read for verification does not.
        packet[0] = packet[3] == kReadMemoryAcknowledge ? 0x80 : packet[0];  // an error status
    }});
    expectFailure("a.xml", "Failed to download the uploaded file for verification(");
    EXPECT_THAT(Text("GevFirstURL"), HasSubstr("kqcamsim_s.xml"));
}

TEST_F(FlashUpload, WhatCannotWorkIsRefusedBeforeAnythingIsWritten) {
    // With a location of over 400 characters no URL made from it can be short enough, whatever the
    // file's name.
    Configure("<Property name='DescriptionDownloadLocation' type='string'>http://" + std::string(400, 'h') +
              "/</Property>");
    Start(Model("s"));
    TakeWrites();
    const struct {
        std::string name;
        size_t size;
        int code;
    } files[] = {{"a.fpga", 4, errInvalidParameter},
                 {"a.xml", 0, errFileReadFailed},
                 {"no/such/folder.xml", 4, errFileOpenFailed},
                 {"a.xml", 3 * kSector + 1, errInvalidParameter},
                 {"a.fpg", 24 * kSector + 1, errInvalidParameter},
                 {"a;0;0.xml", 4, errInvalidParameter},
                 {".xml", 4, errInvalidParameter},
                 {std::string(100, 'n') + ".xml", 4, errInvalidParameter}};
    for (const auto& [name, size, code] : files) {
        EXPECT_EQ(Upload(name, sim::Bytes(size)), code) << name;
        EXPECT_THAT(LastResult(), StartsWith("ERROR: "));
    }
    for (const auto& [version, verdict] : {std::pair{"9199", "does not support firmware update"},
                                           {"010001", "deprecated firmware update procedure"},
                                           {"0x12345678123456789", "Failed to convert"}}) {
        m_device->close();
        // Set while the device is closed, so that the following open finds the new version. The
        // last value has 17 hexadecimal digits, or 68 bits, which is too much for a 64-bit number.
        SetFirmwareVersion(version);
        m_device->open();
        EXPECT_LT(Upload("a.fpg", sim::Bytes(4)), 0);
        EXPECT_THAT(LastResult(), HasSubstr(verdict));
    }
    // Asks for this register alone because the reopens above write others. Manufacturer mode comes
    // before the flash is touched, so no write to it means that none was begun.
    EXPECT_THAT(TakeWrites("ManufacturerMode"), IsEmpty());
}

TEST_F(FlashUpload, NeedsTheProducerExtensionThatSetsTheTimeout) {
    Configure("<Property name='CustomCTIFileName' type='string'>StandardProducer.cti</Property>");
    // Has to be set before Start, which loads the producer.
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    Start(Model("s"));
    EXPECT_EQ(Upload("a.xml", sim::Bytes(4)), errFeatureNotAvailable);
    EXPECT_THAT(LastResult(), MatchesRegex("ERROR: GenTL producer .*StandardProducer.cti does not support this "
                                           "feature\\(custom symbol could not be located\\)"));
    EXPECT_THAT(TakeWrites("ManufacturerMode"), IsEmpty());
}

TEST_F(FlashUpload, FPGAFileIsSavedAndTheCameraAwaited) {
    Start(Model("s"));
    sim::Bytes image = Noise(kSector + 5, 2);
    EXPECT_EQ(Upload("logic.fpg", image), errNone);
    // The 5 bytes past the first page are padded with zeros to 8, a multiple of four. The rest up
    // to 24 pages reads 0xFF as erased flash does, so the whole area must have been erased and not
    // just the two pages in use.
    image.resize(kSector + 8, 0);
    image.resize(24 * kSector, 0xFF);
    // Compared inside EXPECT_TRUE so that a mismatch does not print three megabytes.
    EXPECT_TRUE(Camera().StoredFile("FPGA") == image);

    m_device->close();
    ASSERT_TRUE(Rediscover());
    m_device->open();
    Configure("<Property name='DeviceResetTimeout_ms' type='int'>1</Property>");
    // The image is saved but the camera stays away afterwards, which must be reported as a failure
    // and not as a finished upload.
    StayDownAfter("FPGACommand");
    EXPECT_EQ(Upload("logic.fpg", Noise(4, 3)), errOperationFailed);
    EXPECT_THAT(LastResult(), HasSubstr("has not come back"));
}

}  // namespace
}  // namespace kq::test
