// The camera's features in the two layouts that serve any camera.

#include <atomic>

#include "kqcamsim/engine/Device.h"
#include "os/UdpSocket.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class Features : public SystemTest {
protected:
    static constexpr int kInFile = 0;

    const std::string m_file = Sandbox::Folder() / "Setting.xml";
};

TEST_F(Features, CameraWithoutTheMandatoryOnesIsRefusedAndLeftFree) {
    const sim::Camera& camera = AddCamera({.editDescription = [](std::string&, sim::Bytes& content) {
        std::string text(content.begin(), content.end());
        for (const std::string name : {"PayloadSize", "AcquisitionStart", "Continuous"}) {
            for (size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
                text[at] = 'X';
            }
        }
        content.assign(text.begin(), text.end());
    }});
    Find(camera);
    EXPECT_EQ(TryOpen(), errInternalError);
    EXPECT_THAT(TakeLog(), HasSubstr("One or more mandatory feature is missing! This applies to the following "
                                     "feature(s): AcquisitionMode_Continuous, AcquisitionStart, PayloadSize. "));
    EXPECT_FALSE(camera.IsControlled());
}

TEST_F(Features, ReadAccessShowsThemButWritesNothing) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8});
    Occupy(camera, gev::PrivilegeBit::Control);
    camera.TakeWrites();
    const Client client = Open(camera, {{"DesiredAccess", "Read"}});
    EXPECT_EQ(client.Get("ImageFormatControl/Width"), "64");
    EXPECT_FALSE(client["ImageFormatControl/Width"].isWritable());
    EXPECT_EQ(client.Call("SaveSettings@isii", {m_file, kInFile, 0}), errNone);
    EXPECT_EQ(client.Call("LoadSettings@isii", {m_file, kInFile, 0}), errNone);
    client.Device().close();
    EXPECT_THAT(camera.TakeWrites(), testing::IsEmpty());
}

TEST_F(Features, GenericLayoutSpreadsThemAndStoresNothing) {
    const Client client = Open(AddCamera({.width = 64, .height = 8}), {{"InterfaceLayout", "Generic"}});
    EXPECT_THAT(TakeLog(), HasSubstr("'Generic' has been declared deprecated"));
    for (const char* path :
         {"Info/DeviceControl/DeviceModelName", "IOSubSystem/LineSelector", "System/TransportLayer/PayloadSize",
          "System/GenTL/Stream0", "Camera/AnalogControl/Gain"}) {
        EXPECT_NO_THROW(client[path]);
    }
    EXPECT_FALSE(client["Camera"].child("DeviceControl").isValid());
    EXPECT_EQ(client.Call("SaveSettings@isii", {m_file, kInFile, 0}), errFeatureNotAvailable);
}

TEST_F(Features, EventsAndPollingKeepThemFresh) {
    sim::Camera& camera = AddCamera({.width = 64,
                                     .height = 8,
                                     .extraFeatures = "<Category Name='DeviceControl'><Integer Name='Fan' sim:reg='RO' "
                                                      "sim:value='1' sim:poll='200'/></Category>"});
    const Client client = Open(camera);
    EXPECT_EQ(client.Get("Fan"), "1");
    camera.Set("Fan", 2);
    EXPECT_TRUE(Eventually([&] { return client.Get("Fan") == "2"; }));
    client.Set("FeaturePollingEnable", "Off");
    EXPECT_FALSE(client["FeaturePollingInterval_ms"].isVisible());

    client.Set("EventSelector", "ExposureEnd");
    client.Set("EventNotification", "On");
    client.Set("AcquisitionMode", "SingleFrame");
    EXPECT_TRUE(client.Grab().isOK());
    const acquire::Property frameId = client["EventExposureEndFrameID"];
    EXPECT_TRUE(Eventually([&] { return frameId.isReadable() && frameId.readText() == "1"; }));
}

TEST_F(Features, StoredSettingRestoresEverySelectedValueInAnyOrder) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 8});
    const Client client = Open(camera);
    const auto configure = [&](std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [path, value] : values) {
            client.Set(std::string("GenICam/") + path, value);
        }
    };
    configure({{"ImageFormatControl/Width", "16"},
               {"ImageFormatControl/OffsetX", "40"},
               {"AcquisitionControl/ExposureTime", "1234.56789"},
               {"DigitalIOControl/LineSelector", "Line2"},
               {"DigitalIOControl/LineInverter", "1"}});
    client.Set("ImageRequestTimeout_ms", "777");
    ASSERT_EQ(client.Call("SaveSettings@isii", {m_file, kInFile, 0}), errNone);
    EXPECT_THAT(ReadWholeFile(m_file), AllOf(HasSubstr("\"GenICamUnrolled\""), Not(HasSubstr("\"GenICam\""))));

    // The stored offset fits only after the width, and the stored height only after the offset.
    configure({{"ImageFormatControl/OffsetX", "0"},
               {"ImageFormatControl/Width", "64"},
               {"ImageFormatControl/Height", "2"},
               {"ImageFormatControl/OffsetY", "6"},
               {"AcquisitionControl/ExposureTime", "50"},
               {"DigitalIOControl/LineInverter", "0"},
               {"DigitalIOControl/LineSelector", "Line1"},
               {"DigitalIOControl/LineInverter", "1"}});
    client.Set("ImageRequestTimeout_ms", "1");
    ASSERT_EQ(client.Call("LoadSettings@isii", {m_file, kInFile, 0}), errNone);
    for (const auto& [feature, value] : {std::pair{"Width", 16}, {"OffsetX", 40}, {"Height", 8}, {"OffsetY", 0}}) {
        EXPECT_EQ(camera.Get(feature), value) << feature;
    }
    EXPECT_EQ(camera.GetFloat("ExposureTime"), 1234.56789);
    EXPECT_EQ(camera.Get("LineInverter", 0), 0);
    EXPECT_EQ(camera.Get("LineInverter", 1), 1);
    EXPECT_EQ(client.Get("LineSelector"), "Line1");
    EXPECT_EQ(client.Get("ImageRequestTimeout_ms"), "777 ms");
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(Features, EachLayoutOffersItsListsToTheCodeGenerator) {
    const sim::Camera& camera = AddCamera({.width = 64, .height = 8});
    for (const auto& [layout, ownClass] :
         {std::pair{"GenICam", "class StreamInformation"}, {"Generic", "class IOSubSystem"}}) {
        const Client client = Open(camera, {{"InterfaceLayout", layout}});
        client.Set("OutputFileName", m_file);
        EXPECT_EQ(client.Call("GenerateCode@i"), errNone);
        EXPECT_THAT(ReadWholeFile(m_file), AllOf(HasSubstr("class ImageFormatControl"), HasSubstr(ownClass)));
        client.Device().close();
    }
}

/// A feature in the camera's memory at `address`, and a register node "<name>Alias" that the description places at
/// `described`.
std::string Aliased(const std::string& name, bool isInteger, const char* address, const char* described) {
    const std::string type = isInteger ? "IntReg" : "Register";
    return "<" + std::string(isInteger ? "Integer" : "Register") + " Name='" + name + "' sim:reg='RW' sim:at='" +
           address + "'/><Category Name='DeviceControl'><" + type + " Name='" + name + "Alias'><Address>" + described +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>" +
           (isInteger ? "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>" : "") + "</" + type + "></Category>";
}

TEST_F(Features, AddressWithSixteenOnesAboveItsLow32BitsIsTheir32BitAddress) {
    sim::Camera& camera = AddCamera({.width = 64,
                                     .height = 8,
                                     .extraFeatures = Aliased("Lut", true, "0x40000000", "0xffff40000000") +
                                                      Aliased("LutBlock", false, "0x40000004", "0xffff40000004") +
                                                      Aliased("Far", true, "0x40000008", "0x140000008")});
    const sim::Bytes block = {1, 2, 3, 4};
    camera.Set("Lut", 77);
    camera.With([](sim::Device& device) {
        std::ranges::copy(sim::Bytes{9, 8, 7, 6}, device.Registers().Memory("LutBlock").begin());
    });
    const Client client = Open(camera);
    EXPECT_EQ(client.Get("LutAlias"), "77");
    EXPECT_EQ(client["LutBlockAlias"].readBinary(), "\x09\x08\x07\x06");
    client.Set("LutAlias", "4660");
    EXPECT_EQ(camera.Get("Lut"), 4660);
    client["LutBlockAlias"].writeBinary({block.begin(), block.end()});
    camera.With(
        [&](sim::Device& device) { EXPECT_TRUE(std::ranges::equal(device.Registers().Memory("LutBlock"), block)); });

    // Any other address beyond 32 bits is refused on every read.
    EXPECT_THROW(acquire::PropertyI64(client["FarAlias"]).read(), acquire::Exception);
    constexpr char kRefusal[] = "Read error at 0x140000008(4 bytes)(-1015)";  // GC_ERR_INVALID_ADDRESS
    EXPECT_THAT(TakeComplaints(), AllOf(HasSubstr(kRefusal), Not(HasSubstr("0xffff"))));
}

/// What a forger answers in the camera's place: other values read, and the other outcome of a write.
std::optional<sim::Bytes> Contradiction(const sim::Bytes& packet) {
    const auto real = gev::ParseAcknowledge(packet);
    if (!real) {
        return std::nullopt;
    }
    sim::Bytes payload(real->payload.begin(), real->payload.end());
    gev::Status status = real->status;
    switch (real->answers) {
    case gev::Opcode::ReadRegister:
    case gev::Opcode::ReadMemory:
        if (gev::IsError(status)) {
            return std::nullopt;
        }
        // A memory answer begins with the address that it answers.
        for (size_t at = real->answers == gev::Opcode::ReadMemory ? gev::kWordSize : 0; at < payload.size(); ++at) {
            payload[at] = static_cast<uint8_t>(~payload[at]);
        }
        break;
    case gev::Opcode::WriteRegister:
    case gev::Opcode::WriteMemory:
        status = gev::IsError(status) ? gev::Status::Success : gev::Status::AccessDenied;
        break;
    default:
        return std::nullopt;
    }
    return gev::Encode(
        gev::Acknowledge{.status = status, .answers = real->answers, .id = real->id, .payload = payload});
}

// Anything that can send from the camera's address, another program on the camera's host among them. The forger
// answers every read and write just ahead of the camera.
TEST_F(Features, OnlyTheCamerasControlPortAnswersForIt) {
    for (const os::Ipv4 forgerOffset : {0U, 1U}) {
        SCOPED_TRACE(forgerOffset == 0 ? "another port of the camera's address" : "another address");
        m_manager.reset();
        sim::Camera& camera =
            AddCamera({.width = 64,
                       .height = 8,
                       .extraFeatures = "<Category Name='DeviceControl'>"
                                        "<Integer Name='Probe' sim:reg='RW' sim:value='1234' sim:volatile='yes'/>"
                                        "</Category>"});
        const auto forger = std::make_shared<os::UdpSocket>(os::Endpoint{camera.Address() + forgerOffset});
        const auto forged = std::make_shared<std::atomic<int>>(0);
        camera.SetFaults({.overhearAcknowledge = [forger, forged](const sim::Bytes& packet, os::Endpoint receiver) {
            if (const auto forgery = Contradiction(packet)) {
                *forged += forger->SendTo(*forgery, receiver) ? 1 : 0;
            }
        }});

        const Client client = Open(camera, {{"AcquisitionStartStopBehaviour", "User"}});
        EXPECT_EQ(client.Get("ImageFormatControl/Width"), "64");
        EXPECT_EQ(client.Get("Probe"), "1234");
        camera.Set("Probe", 4321);
        EXPECT_EQ(client.Get("Probe"), "4321");
        client.Set("Probe", "777");
        EXPECT_EQ(camera.Get("Probe"), 777);
        client.Queue();
        client.Functions().startAcquisition();
        EXPECT_TRUE(client.Next().isOK());
        client.Functions().stopAcquisition();
        camera.RefuseWrites("AcquisitionStart");
        EXPECT_LT(client.Call("AcquisitionStart@i"), 0);
        camera.SetFaults({});
        EXPECT_GT(*forged, 0);
    }
}

}  // namespace
}  // namespace kq::test
