// A camera's registers read and written through the driver hold the bytes that the camera holds, whatever order its
// description's ports are marked with, and no write is cut to fit.

#include "kqcamsim/engine/Device.h"
#include "props/PropHandling.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

using testing::HasSubstr;

/// Registers of each kind and length, all big-endian as the camera keeps them. The port reads whole words, and the
/// camera answers only for words that it fills, so the short register has a neighbour.
constexpr char kProbes[] = R"(<Category Name="Probe">
  <Integer Name="Probe16" sim:reg="RW" sim:size="2" sim:at="0x30000"/>
  <Integer Name="Probe16Neighbour" sim:reg="RW" sim:size="2" sim:at="0x30002"/>
  <Integer Name="Probe32" sim:reg="RW"/>
  <Integer Name="Probe64" sim:reg="RW" sim:size="8"/>
  <Integer Name="ProbeBits" sim:reg="RW" sim:bits="12"/>
  <StringReg Name="ProbeText" sim:reg="RW" sim:size="8"/>
  <Register Name="ProbeBlock" sim:reg="RW" sim:size="12"/>
</Category>)";

/// The device port as descriptions of an older schema mark it.
constexpr char kSwappedDevicePort[] =
    R"(<Port Name="Device" NameSpace="Standard"><SwapEndianess>Yes</SwapEndianess></Port>)";

struct Probe {
    const char* name;
    sim::Bytes before;  ///< in the camera
    std::string shown;  ///< through the driver: the value as text, or the bytes of a Register
    std::string written;
    sim::Bytes after;  ///< in the camera
    bool isBinary = false;
};

const Probe kProbeTable[] = {
    {"Probe16", {0x12, 0x34}, "4660", "3021", {0x0B, 0xCD}},
    {"Probe32", {0, 0, 0, 3}, "3", "3000", {0, 0, 0x0B, 0xB8}},
    {"Probe64",
     {1, 2, 3, 4, 5, 6, 7, 8},
     "72623859790382856",
     "1234605616436508552",
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    {"ProbeBits", {0x12, 0x34, 0x5A, 0xBC}, "2748", "291", {0x12, 0x34, 0x51, 0x23}},  // the low 12 bits
    {"ProbeText", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH", "xyz", {'x', 'y', 'z', 0, 0, 0, 0, 0}},
    {"ProbeBlock",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
     "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC",
     {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC},
     true},
};

class RegisterBytes : public SystemTest {
protected:
    sim::Camera& AddProbed(const std::string& port = {}) {
        return AddCamera({.width = 64, .height = 8, .extraFeatures = kProbes + port});
    }

    static sim::Bytes InCamera(const sim::Camera& camera, const std::string& name) {
        sim::Bytes bytes;
        camera.With([&](sim::Device& device) {
            const auto memory = device.Registers().Memory(name);
            bytes.assign(memory.begin(), memory.end());
        });
        return bytes;
    }

    static void Preset(sim::Camera& camera, const std::string& name, const sim::Bytes& bytes) {
        camera.With([&](sim::Device& device) { std::ranges::copy(bytes, device.Registers().Memory(name).begin()); });
    }

    static std::string Read(const Client& client, const Probe& probe) {
        return probe.isBinary ? client[probe.name].readBinary() : client.Get(probe.name);
    }

    static void Write(const Client& client, const Probe& probe) {
        if (probe.isBinary) {
            client[probe.name].writeBinary(probe.written);
        } else {
            client.Set(probe.name, probe.written);
        }
    }
};

TEST_F(RegisterBytes, BigEndianCameraIsReadAndWrittenAsItsRegistersSayWhateverThePortIsMarked) {
    for (const bool isMarkedSwapped : {false, true}) {
        SCOPED_TRACE(isMarkedSwapped ? "SwapEndianess" : "plain port");
        sim::Camera& camera = AddProbed(isMarkedSwapped ? kSwappedDevicePort : "");
        for (const Probe& probe : kProbeTable) {
            Preset(camera, probe.name, probe.before);
        }
        const Client client = Open(camera);
        for (const Probe& probe : kProbeTable) {
            SCOPED_TRACE(probe.name);
            EXPECT_EQ(Read(client, probe), probe.shown);
            Write(client, probe);
            EXPECT_EQ(InCamera(camera, probe.name), probe.after);
            EXPECT_EQ(Read(client, probe), probe.written);
        }
        client.Device().close();
    }
}

TEST_F(RegisterBytes, StandardFeaturesOfAMarkedPortShowTheCamerasValues) {
    sim::Camera& camera = AddProbed(kSwappedDevicePort);
    std::string vendor;
    camera.With([&](sim::Device& device) { vendor = device.Registers().GetText("DeviceVendorName"); });
    const Client client = Open(camera);
    EXPECT_EQ(client.Get("GevHeartbeatTimeout"), "3000");
    client.Set("GevHeartbeatTimeout", "2500");
    EXPECT_EQ(camera.Get("GevHeartbeatTimeout"), 2500);
    EXPECT_EQ(acquire::PropertyI64(client["GevCurrentIPAddress"]).read(), camera.Address());
    EXPECT_EQ(client.Get("DeviceVendorName"), vendor);
}

TEST_F(RegisterBytes, ChunksOfAMarkedPortShowTheCamerasValues) {
    sim::Camera& camera =
        AddCamera({.width = 64, .height = 8, .editDescription = [](std::string&, sim::Bytes& content) {
                       std::string text(content.begin(), content.end());
                       constexpr std::string_view kEnd = "</ChunkID>";
                       constexpr std::string_view kMarked = "</ChunkID><SwapEndianess>Yes</SwapEndianess>";
                       for (size_t at = 0; (at = text.find(kEnd, at)) != std::string::npos; at += kMarked.size()) {
                           text.replace(at, kEnd.size(), kMarked);
                       }
                       content.assign(text.begin(), text.end());
                   }});
    camera.StampFrames({1'000});
    const Client client = Open(camera);
    client.Set("ChunkModeActive", "1");
    const acquire::Request request = client.Grab();
    ASSERT_EQ(request.result(), "OK");
    EXPECT_EQ(NumberIn(request, "Info/ChunkData/ChunkTimestamp"), 1000);
    EXPECT_EQ(NumberIn(request, "Info/ChunkData/ChunkWidth"), 64);
}

TEST_F(RegisterBytes, WriteLongerThanItsRegisterFailsAndLeavesTheCamerasBytes) {
    const Probe& block = kProbeTable[std::size(kProbeTable) - 1];
    sim::Camera& camera = AddProbed();
    Preset(camera, block.name, block.before);
    const Client client = Open(camera);
    camera.TakeWrites();
    try {
        client[block.name].writeBinary(block.written + "\xD1\xD2\xD3\xD4");
        ADD_FAILURE() << "16 bytes were taken by a register of 12";
    } catch (const acquire::Exception& e) {
        EXPECT_EQ(e.code(), errValTooLarge);
    }
    EXPECT_THAT(TakeComplaints(), HasSubstr("16 bytes do not fit"));
    EXPECT_THAT(camera.TakeWrites(), testing::IsEmpty());
    EXPECT_EQ(InCamera(camera, block.name), block.before);
    EXPECT_EQ(client[block.name].readBinary(), block.shown);
    client[block.name].writeBinary("\xE1\xE2");  // a shorter write is a write of the register's first bytes
    EXPECT_EQ(InCamera(camera, block.name), (sim::Bytes{0xE1, 0xE2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
}  // namespace kq::test
