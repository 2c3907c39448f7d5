/*
 * Exercises the simulated camera from the host's side, through the producer's C interface and a
 * GenApi feature map, and compares the answers with what the camera holds or has logged. Raw port
 * writes go past the feature map, so their refusals come from the camera. Streaming tests queue
 * their buffers before they start the acquisition. The last test runs the kqcamsim program as a
 * child process instead of a camera plugged in by the fixture.
 */
#include <minizip/unzip.h>

#include <csignal>
#include <fstream>

#include "genapi/EventAdapterGEV.h"
#include "kqcamsim/engine/Device.h"
#include "platform/producer/Consumer.h"
#include "support/XmlTexts.h"

namespace kq::test {
namespace {

using testing::ElementsAre;
using testing::Field;
using Simulator = Consumer;

// Descends through the categories and reads each readable value with verification, which makes
// GenApi throw for a value outside its limits. Commands have no value to read, and features that
// are write-only or not available are passed over, since reading them would throw for that reason
// alone.
void ReadAll(GenApi::CCategoryPtr category) {
    for (GenApi::IValue* feature : category->GetFeatures()) {
        const GenApi::EAccessMode access = feature->GetAccessMode();
        // These pointer types hold null when the node is of another kind, which makes them a type
        // test.
        if (GenApi::CCategoryPtr(feature)) {
            ReadAll(feature);
        } else if (!GenApi::CCommandPtr(feature) && (access == GenApi::RO || access == GenApi::RW)) {
            EXPECT_NO_THROW(feature->ToString(/*verify=*/true)) << feature->GetName();
        }
    }
}

TEST_F(Simulator, EveryFeatureOfEveryModelHoldsAValidValue) {
    for (const std::string& model : sim::ModelNames()) {
        PlugIn({.model = model});
        OpenDevice();
        // The feature map is a temporary that lives until ReadAll() returns, and so is gone before
        // the device closes.
        ReadAll(Features(m_port).Node("Root"));
        Check(DevClose(m_device));
    }
}

TEST_F(Simulator, LaterFragmentReplacesAndRemovesFeatures) {
    Connect({.extraFeatures = R"(
        <sim:Remove Name="TLParamsLocked"/>
        <sim:Remove Name="ChunkEnable"/>
        <Integer Name="ExposureTime" sim:reg="RW" sim:value="-5"><Min>-9</Min></Integer>)"});
    // What is left must still hang together without the removed features: the walk reads the whole
    // tree, and a frame arrives complete. The new Min of -9 is what makes the value -5 valid.
    EXPECT_FALSE(m_features->Node("TLParamsLocked"));
    EXPECT_EQ(m_features->Integer("ExposureTime"), -5);
    ReadAll(m_features->Node("Root"));
    QueueNew(1);
    Start();
    EXPECT_FALSE(Snap().info.incomplete);
}

TEST_F(Simulator, LimitsAndChoicesAreAllTheTextOfTheirElements) {
    std::string features;
    for (std::size_t i = 0; i < std::size(kSplitTexts); ++i) {
        const auto& [markup, text] = kSplitTexts[i];
        const std::string n = std::to_string(i);
        // Min and Max get the same markup, so just one value is within the limits: for a text of
        // 7, the camera takes 7 and refuses 8. If it read only part of the text, it would refuse
        // the value itself.
        features += "<Integer Name='Level" + n + "' sim:reg='RW' sim:value='" + text + "'><Min>" + markup +
                    "</Min><Max>" + markup + "</Max></Integer><Enumeration Name='Mode" + n +
                    "' sim:reg='RW'><EnumEntry Name='Far'><Value>" + markup + "</Value></EnumEntry></Enumeration>";
    }
    PlugIn({.extraFeatures = features});
    OpenDevice();
    for (std::size_t i = 0; i < std::size(kSplitTexts); ++i) {
        SCOPED_TRACE(kSplitTexts[i].markup);
        std::uint32_t level = 0;
        std::uint32_t mode = 0;
        m_camera->With([&](sim::Device& device) {
            level = device.Registers().AddressOf("Level" + std::to_string(i));
            mode = device.Registers().AddressOf("Mode" + std::to_string(i));
        });
        const auto value = static_cast<std::uint32_t>(std::stoul(kSplitTexts[i].text));
        EXPECT_EQ(WritePort(m_port, level, gev::EncodeWords({value})), GC_ERR_SUCCESS);
        EXPECT_EQ(WritePort(m_port, level, gev::EncodeWords({value + 1})), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(WritePort(m_port, mode, gev::EncodeWords({value})), GC_ERR_SUCCESS);
    }
}

TEST_F(Simulator, WritesAreCheckedLoggedAndForgottenInAPowerCycle) {
    Connect({});
    // Empties the log of what connecting has written.
    m_camera->TakeWrites();
    m_features->Set("Width", "600");
    m_features->Set("LineSelector", "Line2");
    m_features->Set("LineInverter", "1");
    // Width 600 is 0x0258, sent as the big-endian bytes 0, 0, 2, 88. The index 1 of the last write
    // is the value of LineSelector for Line2. Taking the writes also empties the log for the check
    // further down.
    EXPECT_THAT(m_camera->TakeWrites(),
                ElementsAre(Field(&sim::RegisterWrite::bytes, Bytes{0, 0, 2, 88}),
                            Field(&sim::RegisterWrite::name, "LineSelector"), Field(&sim::RegisterWrite::index, 1)));

    std::uint32_t offsetX = 0;
    std::uint32_t width = 0;
    m_camera->With([&](sim::Device& device) {
        offsetX = device.Registers().AddressOf("OffsetX");
        width = device.Registers().AddressOf("Width");
    });
    // Three refusals with an error each: a value that is not allowed, a feature locked while
    // TLParamsLocked is 1, and the status that RefuseWrites() sets. None of them enters the log,
    // which then holds just the accepted write of TLParamsLocked.
    EXPECT_EQ(WritePort(m_port, offsetX, gev::EncodeWords({41})), GC_ERR_INVALID_PARAMETER);
    m_features->Set("TLParamsLocked", "1");
    EXPECT_EQ(WritePort(m_port, width, gev::EncodeWords({8})), GC_ERR_ACCESS_DENIED);
    m_camera->RefuseWrites("OffsetX");
    EXPECT_EQ(WritePort(m_port, offsetX, gev::EncodeWords({40})), GC_ERR_IO);
    EXPECT_THAT(m_camera->TakeWrites(), ElementsAre(Field(&sim::RegisterWrite::name, "TLParamsLocked")));

    m_features->Set("DeviceUserID", "kept");
    m_features->Execute("DeviceReset");
    // The reset does not wait, hence the polling. Width falls from 600 back to 640, while the
    // user's name for the device survives; it is asked of the interface, which needs no open
    // device.
    EXPECT_TRUE(Eventually([&] { return m_camera->Get("Width") == 640; }));
    EXPECT_EQ(
        Ask<std::string>(IFGetDeviceInfo, m_interface, Discover().at(0).c_str(), DEVICE_INFO_KQ_USER_DEFINED_NAME),
        "kept");
}

TEST_F(Simulator, ChartComesInEveryFormatAndFollowsExposureAndGain) {
    Connect({.width = 601, .height = 401});
    m_features->Set("Width", "3");  // inside the first patch, whose red, green and blue are 0x73, 0x52 and 0x44
    m_features->Set("Height", "3");
    // One buffer serves every format: 9 pixels of up to 88 bits each take at most 99 bytes.
    Check(DSQueueBuffer(m_stream, Announce(100)));
    Start();
    const auto beginning = [&](const char* format, std::size_t count) {
        m_features->Set("PixelFormat", format);
        Bytes payload = Snap().payload;
        payload.resize(count);
        return payload;
    };
    // Rows are 3 pixels wide: green, red, green, then blue, green, blue.
    EXPECT_EQ(beginning("BayerGR8", 6), (Bytes{0x52, 0x73, 0x52, 0x44, 0x52, 0x44}));
    EXPECT_EQ(beginning("BGRA8Packed", 4), (Bytes{0x44, 0x52, 0x73, 0xFF}));
    // Twelve bits repeat the high digit at the end, so red 0x73 becomes 0x737, stored low byte
    // first as 37 07.
    EXPECT_EQ(beginning("BayerRG12", 4), (Bytes{0x37, 0x07, 0x25, 0x05}));
    // Two pixels share three bytes: the high bits of 0x737, the low digits 5 and 7 of both, the
    // high bits of 0x525. Packing runs on across the row end, as the fourth pixel already belongs
    // to the second row.
    EXPECT_EQ(beginning("BayerRG12Packed", 6), (Bytes{0x73, 0x57, 0x52, 0x73, 0x57, 0x52}));
    m_features->Set("ExposureTime", "20000");
    // Twice the light doubles each value: 0x73 is 115, and 230 is 0xE6.
    EXPECT_EQ(beginning("RGB8Packed", 3), (Bytes{0xE6, 0xA4, 0x88}));
    m_features->Set("ExposureTime", "1000");
    m_features->Set("Gain", "20");
    // A gain of 20 dB is a factor of 10, which makes up for a tenth of the first exposure time.
    EXPECT_EQ(beginning("RGB8Packed", 3), (Bytes{0x73, 0x52, 0x44}));

    for (const sim::PixelFormat& format : sim::PixelFormats()) {
        m_features->Set("PixelFormat", std::string(format.name));
        // Bits 16 to 23 of the code hold the bits per pixel. The sum rounds up to whole bytes: 9
        // pixels of 12 bits are 108 bits, so 14 bytes.
        const std::size_t size = (9 * (format.code >> 16 & 0xFF) + 7) / 8;
        EXPECT_EQ(m_features->Integer("PayloadSize"), size) << format.name;
        EXPECT_EQ(Snap().payload.size(), size) << format.name;
    }
}

TEST_F(Simulator, FrameEventReachesItsFeatures) {
    Connect({.firstBlockId = 5});
    EVENT_HANDLE event = nullptr;
    Check(GCRegisterEvent(m_device, EVENT_FEATURE_DEVEVENT, &event));
    m_features->Set("EventSelector", "ExposureEnd");
    m_features->Set("EventNotification", "On");
    // The timestamp needs more than 32 bits, so a lost upper half would show.
    m_camera->StampFrames({123456789012});
    Start();
    m_features->Execute("TriggerSoftware");

    Bytes message(gev::kLargestControlPacket);
    std::size_t size = message.size();
    Check(EventGetData(event, message.data(), &size, kLongWaitMs));
    // The adapter puts the raw message into the feature map; until then the event's features know
    // nothing of it.
    GenApi::CEventAdapterGEV(m_features->Map()).DeliverMessage(message.data(), size);
    EXPECT_EQ(m_features->Integer("EventExposureEndTimestamp"), 123456789012);
    EXPECT_EQ(m_features->Integer("EventExposureEndFrameID"), 5);
}

TEST_F(Simulator, ZippedDescriptionUnpacks) {
    const std::string path = Sandbox::Folder() / "description.zip";
    PlugIn({.zipDescription = true, .editDescription = [&](std::string& name, Bytes& content) {
                EXPECT_EQ(name, "kqcamsim_generic.zip");
                std::ofstream(path, std::ios::binary) << std::string(content.begin(), content.end());
            }});
    // If the archive does not open, the pointer is null, unzOpenCurrentFile() reports an error and
    // the deleter is not called.
    const std::unique_ptr<void, int (*)(unzFile)> archive(unzOpen(path.c_str()), unzClose);
    ASSERT_EQ(unzOpenCurrentFile(archive.get()), UNZ_OK);
    std::string text(1 << 20, '\0');
    // A negative result is an error code and would turn into a huge size; 0 leaves an empty text
    // that fails below.
    text.resize(std::max(unzReadCurrentFile(archive.get(), text.data(), text.size()), 0));
    // Closing reports a checksum mismatch once the entry has been read to its end.
    EXPECT_EQ(unzCloseCurrentFile(archive.get()), UNZ_OK);
    EXPECT_THAT(
        text, testing::AllOf(testing::EndsWith("</RegisterDescription>\n"), testing::Not(testing::HasSubstr("sim:"))));
}

TEST_F(Simulator, ProgramServesAFileOfFramesUntilItIsSignalled) {
    const std::string frames = Sandbox::Folder() / "frames.raw";
    std::ofstream(frames) << "abcdefABCDEF";
    const std::string program = BuildFolder() / "bin" / "kqcamsim";
    // The shell prints its process id and is then replaced by timeout, which keeps that id. A
    // signal sent to it is passed on to the program, and its exit status is the program's, or 124
    // when the 60 seconds run out.
    const std::string command =
        "echo $$; exec timeout 60 '" + program + "' --serial P1 --size 3x2 --format Mono8 --frames '" + frames + "'";
    FILE* output = popen(command.c_str(), "r");
    int process = 0;
    char word[8] = {};
    // Blocks until the program has printed "ready", so discovery does not run too early. Seven
    // characters and the terminator fill `word`.
    ASSERT_EQ(std::fscanf(output, "%d %7s", &process, word), 2);
    EXPECT_STREQ(word, "ready");

    m_id = Discover().at(0);
    OpenDevice();
    OpenStream();
    m_features.emplace(m_port);
    EXPECT_EQ(m_features->Text("DeviceID"), "P1");
    QueueNew(3);
    Start();
    // A 3x2 image in Mono8 takes 6 bytes, so the 12 bytes of the file are two frames and the third
    // is the first again.
    for (const std::string_view expected : {"abcdef", "ABCDEF", "abcdef"}) {
        EXPECT_THAT(NextFrame().payload, testing::ElementsAreArray(expected));
    }
    Check(DevClose(m_device));
    kill(process, SIGTERM);
    EXPECT_EQ(pclose(output), 0);
    EXPECT_EQ(WEXITSTATUS(std::system(("'" + program + "' --size 0x1 2>/dev/null").c_str())), 2);
}

}  // namespace
}  // namespace kq::test
