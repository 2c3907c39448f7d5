// What a request comes back with.

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "gentl/GenTL.h"
#include "gev/Gvsp.h"
#include "os/UdpSocket.h"
#include "system/SystemTest.h"

namespace kq::test {
namespace {

/// How many datagrams the kernel of this network namespace dropped for want of room in a socket's receive buffer.
long long UdpReceiveBufferErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.starts_with("Udp:")) {
            std::istringstream nameWords(names);
            std::istringstream valueWords(values);
            std::string name;
            std::string value;
            while (nameWords >> name && valueWords >> value) {
                if (name == "RcvbufErrors") {
                    return std::stoll(value);
                }
            }
        }
    }
    return 0;
}

using testing::HasSubstr;

constexpr const char* kInternalError = "The request couldn't be processed(internal error)";
constexpr size_t kImageSize = 200 * 100;

class Delivery : public SystemTest {
protected:
    sim::Camera& AddMono(sim::CameraConfig config = {}) {
        config.width = 200;
        config.height = 100;
        config.format = "Mono8";
        config.fps = 100;
        sim::Camera& camera = AddCamera(config);
        camera.Serve(m_frames);
        return camera;
    }

    /// The camera counts from 1.
    const sim::Bytes& FrameOf(const acquire::Request& request) const {
        return m_frames[static_cast<size_t>(NumberIn(request, "Info/FrameID") - 1) % m_frames.size()];
    }

    static void SupplyMemory(const Client& client, int number, std::span<uint8_t> memory) {
        const std::string image = "Entry " + std::to_string(number) + "/Image/";
        ASSERT_EQ(client.Call("ImageRequestConfigure@ii", {number}), errNone);
        client.Set(image + "MemoryMode", "User");
        acquire::PropertyPtr(client[image + "Data"]).write(memory.data());
        client.Set(image + "Size", std::to_string(memory.size()));
        ASSERT_EQ(client.Call("ImageRequestUnlock@ii", {number}), errNone);
    }

    const std::vector<sim::Bytes> m_frames = {Noise(kImageSize, 1), Noise(kImageSize, 2), Noise(kImageSize, 3)};
};

TEST_F(Delivery, HeldRequestsEachKeepTheirOwnFrame) {
    for (const char* layout : {"GenICam", "Generic"}) {
        SCOPED_TRACE(layout);
        m_manager.reset();
        sim::Camera& camera = AddMono();
        camera.StampFrames({5'000'000, 6'000'000, 7'000'000});
        const Client client = Open(camera, {{"InterfaceLayout", layout}});
        client.Set("Gain", "1.5");
        client.Set("TriggerMode", "On");

        client.Queue(4);  // the first trigger waits for them
        std::vector<acquire::Request> held;
        for (int frame = 0; frame < 4; ++frame) {
            ASSERT_EQ(client.Call("TriggerSoftware@i"), errNone);
            held.push_back(client.Next());
        }
        for (size_t frame = 0; frame < held.size(); ++frame) {
            EXPECT_EQ(held[frame].result(), "OK");
            EXPECT_EQ(BytesOf(held[frame]), m_frames[frame % 3]);
            EXPECT_EQ(NumberIn(held[frame], "Info/FrameID"), frame + 1);
            EXPECT_EQ(NumberIn(held[frame], "Info/FrameNr"), frame + 1);
            EXPECT_EQ(NumberIn(held[frame], "Info/TimeStamp_us"), 5000 + frame % 3 * 1000);
            EXPECT_EQ(NumberIn(held[frame], "Info/Gain_dB"), 1.5);
            EXPECT_EQ(NumberIn(held[frame], "Info/ExposeTime_us"), 10000);
        }
    }
}

TEST_F(Delivery, FramesLandInTheClientsMemoryWithoutACopy) {
    sim::Camera& camera = AddMono();
    const Client client = Open(camera, {{"DefaultRequestCount", "1"}});
    for (int round = 0; round < 2; ++round) {  // the second block takes the place of the first
        sim::Bytes memory(kImageSize);
        SupplyMemory(client, 0, memory);
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.image().data, memory.data());
        EXPECT_EQ(memory, FrameOf(request));
    }

    // A corrupt frame never enters the chain, so only the producer can have put its packets there.
    sim::Bytes memory(kImageSize);
    SupplyMemory(client, 0, memory);
    client.Functions().reset();
    camera.Serve({m_frames[0]});
    camera.SetFaults({.editStreamPacket = [](sim::Bytes& bytes) {
        if (gev::ParseStreamPacket(bytes)->format == gev::PacketFormat::Trailer) {
            bytes[gev::kStreamHeaderSize - 1] = 0xFF;  // a packet id far behind the image
        }
    }});
    EXPECT_EQ(client.Grab().result(), "Frame corrupt");
    EXPECT_EQ(memory, m_frames[0]);
    camera.SetFaults({});

    SupplyMemory(client, 0, std::span(memory).first(kImageSize - 1));
    EXPECT_EQ(client.Grab().result(), kInternalError);
}

TEST_F(Delivery, SilentCameraGivesATimeout) {
    const Client client = Open(AddMono());
    client.Set("TriggerMode", "On");
    client.Set("ImageRequestTimeout_ms", "100");
    const auto start = sim::Clock::now();
    EXPECT_EQ(client.Grab().result(), "Timeout");
    EXPECT_GE(sim::Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(client.Get("TimedOutRequestsCount"), "1");
}

TEST_F(Delivery, LostPacketsAreRecoveredOrReported) {
    constexpr size_t kPacketData = 1000;
    sim::Camera& camera = AddMono();
    camera.Serve({m_frames[0]});
    const Client client = Open(camera, {{"AutoNegotiatePacketSize", "0"}});
    client.Set("GevSCPSPacketSize", std::to_string(kPacketData + gev::kPacketOverhead));
    const auto loseThirdPacket = [&](bool forGood) {
        client.Functions().reset();
        camera.SetFaults({.editStreamPacket = [forGood](sim::Bytes& bytes) {
            const auto packet = gev::ParseStreamPacket(bytes);
            if (packet->id == 3 && (forGood || packet->status != gev::Status::PacketResend)) {
                bytes.clear();
            }
        }});
        return client.Grab();
    };

    EXPECT_EQ(BytesOf(loseThirdPacket(false)), m_frames[0]);
    EXPECT_EQ(client.Get("MissingPacketsRecovered"), "1");
    EXPECT_NE(client.Get("RetransmitCount"), "0");
    EXPECT_EQ(client.Get("ErrorCount"), "0");

    const acquire::Request request = loseThirdPacket(true);
    EXPECT_EQ(request.result(), "Frame incomplete");
    EXPECT_EQ(NumberIn(request, "Info/MissingData_pc"), 5.0);
    EXPECT_EQ(request.image().data[kImageSize - 1], m_frames[0].back());
    EXPECT_EQ(client.Get("FramesIncompleteCount"), "1");
    EXPECT_EQ(client.Get("ErrorCount"), "1");
    EXPECT_EQ(std::stod(client.Get("MissingDataAverage_pc")), 5.0);
}

TEST_F(Delivery, ImageFollowsTheCamerasFormatAreaAndPadding) {
    sim::Camera& camera = AddCamera({.width = 64, .height = 32, .fps = 100, .linePadding = 8});
    const Client client = Open(camera);
    if (client["ImageDestination"].child("PixelFormat").isValid()) {
        client.Set("ImageDestination/PixelFormat", "Raw");
    }
    client.Set("ImageFormatControl/Width", "16");
    client.Set("ImageFormatControl/OffsetX", "4");
    const sim::Bytes frame = Noise(camera.ImageSize(), 1);
    camera.Serve({frame});
    {
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.image().width, 16);
        EXPECT_EQ(request.image().linePitch, 24);
        EXPECT_EQ(NumberIn(request, "Image/OffsetX"), 4);
        EXPECT_EQ(acquire::PropertyI(request.list().child("Image/BayerMosaicParity")).read(), 1);
        EXPECT_EQ(BytesOf(request), frame);
    }

    client.Functions().reset();
    client.Set("ImageFormatControl/Width", "60");
    client.Set("ImageFormatControl/PixelFormat", "Mono12");
    for (int each = 0; each < 5; ++each) {  // also the request whose memory was announced smaller
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.result(), "OK");
        EXPECT_EQ(request.image().format, "Mono12");
        EXPECT_EQ(request.image().size, (60 * 2 + 8) * 32U);
        EXPECT_EQ(acquire::PropertyI(request.list().child("Image/BayerMosaicParity")).read(), -1);
    }
}

TEST_F(Delivery, ChunksDescribeEachImage) {
    sim::Camera& camera = AddMono();
    camera.Serve({m_frames[0]});
    camera.StampFrames({1'000, 2'000});
    const Client client = Open(camera);
    client.Set("ChunkModeActive", "1");
    client.Set("ChunkSelector", "Width");
    client.Set("ChunkEnable", "0");
    client.Set("TriggerMode", "On");
    client.Queue(3);
    const auto trigger = [&] {
        client.Call("TriggerSoftware@i");
        return client.Next();
    };
    const acquire::Request first = trigger();
    const acquire::Request second = trigger();
    EXPECT_EQ(first.result(), "OK");
    EXPECT_EQ(first.image().width, 200);
    EXPECT_TRUE(std::equal(m_frames[0].begin(), m_frames[0].end(), first.image().data));
    EXPECT_TRUE(first.list().child("Info/ChunkData").isVisible());
    EXPECT_EQ(NumberIn(first, "Info/ChunkData/ChunkTimestamp"), 1000);
    EXPECT_EQ(NumberIn(second, "Info/ChunkData/ChunkTimestamp"), 2000);

    camera.SetFaults({.editStreamPacket = [](sim::Bytes& bytes) {  // the sizes in the chunks' tags among them
        if (gev::ParseStreamPacket(bytes)->format == gev::PacketFormat::Data) {
            std::fill(bytes.begin() + gev::kStreamHeaderSize, bytes.end(), 0x7F);
        }
    }});
    EXPECT_EQ(trigger().result(), "Inconsistent buffer content");
    EXPECT_THAT(TakeLog(), HasSubstr("Used buffer sizes"));
}

TEST_F(Delivery, TwoCamerasStreamAtOnce) {
    sim::Camera& other = AddCamera({.identity = {.serial = "OTHER"}, .width = 32, .height = 8, .format = "Mono8"});
    const sim::Bytes otherFrame = Noise(other.ImageSize(), 9);
    other.Serve({otherFrame});
    const Client first = Open(AddMono());
    const Client second = Open(other);
    first.Queue(3);
    second.Queue(3);
    for (int frame = 0; frame < 10; ++frame) {
        const acquire::Request request = first.Next();
        EXPECT_EQ(BytesOf(request), FrameOf(request));
        EXPECT_EQ(BytesOf(second.Next()), otherFrame);
        first.Queue();
        second.Queue();
    }
}

TEST_F(Delivery, ProducerWithoutExtensionsIsAskedItemByItem) {
    Configure("<Property name='CustomCTIFileName' type='string'>StandardProducer.cti</Property>");
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    sim::Camera& camera = AddMono();
    camera.StampFrames({1234});
    const Client client = Open(camera);
    EXPECT_THAT(TakeLog(), HasSubstr("Could not obtain correct timestamp frequency"));

    client.Queue(2);
    client.Functions().startAcquisition();
    for (int frame = 0; frame < 2; ++frame) {
        const acquire::Request request = client.Next();
        EXPECT_EQ(request.result(), "OK");
        EXPECT_EQ(BytesOf(request), FrameOf(request));
        EXPECT_EQ(NumberIn(request, "Info/TimeStamp_us"), 1234);
    }
    client.Functions().stopAcquisition();
    client.Queue(2);
    client.Functions().reset();
    EXPECT_EQ(TakeComplaints(), "");
}

TEST_F(Delivery, FrameThatEndsEarlyHasTheLinesThatCame) {
    constexpr size_t kPacketData = 1000;  // five lines
    constexpr uint32_t kLinesSent = 50;
    constexpr uint32_t kLastPacket = kLinesSent * 200 / kPacketData;
    for (const bool standard : {false, true}) {  // ours tells it in one record, another maker's item by item
        SCOPED_TRACE(standard ? "standard producer" : "our producer");
        m_manager.reset();
        if (standard) {
            Configure("<Property name='CustomCTIFileName' type='string'>StandardProducer.cti</Property>");
            setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
        }
        sim::Camera& camera = AddMono();
        const Client client = Open(camera, {{"AutoNegotiatePacketSize", "0"}, {"DefaultRequestCount", "1"}});
        client.Set("GevSCPSPacketSize", std::to_string(kPacketData + gev::kPacketOverhead));
        ASSERT_EQ(client.Grab().image().height, 100);  // fills the buffer that the short frame lands in

        client.Functions().reset();
        camera.SetFaults({.editStreamPacket = [](sim::Bytes& bytes) {
            const auto packet = gev::ParseStreamPacket(bytes);
            if (packet->format == gev::PacketFormat::Data && packet->id > kLastPacket) {
                bytes.clear();
            } else if (packet->format == gev::PacketFormat::Trailer) {
                const auto header = gev::EncodeStreamHeader(packet->status, static_cast<uint16_t>(packet->block),
                                                            packet->format, kLastPacket + 1);
                bytes.assign(header.begin(), header.end());
                const sim::Bytes trailer =
                    gev::Encode(gev::Trailer{.type = gev::PayloadType::Image, .height = kLinesSent});
                bytes.insert(bytes.end(), trailer.begin(), trailer.end());
            }
        }});
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.result(), "OK");
        EXPECT_EQ(request.image().width, 200);
        EXPECT_EQ(request.image().height, static_cast<int>(kLinesSent));
        const sim::Bytes& frame = FrameOf(request);
        EXPECT_EQ(BytesOf(request), sim::Bytes(frame.begin(), frame.begin() + kLinesSent * 200));
        camera.SetFaults({});
    }
}

// Anything that can send from the camera's address, another program on the camera's host among them.
TEST_F(Delivery, PacketsFromAnotherPortOfTheCamerasAddressChangeNoFrame) {
    for (const bool tellsPort : {true, false}) {
        SCOPED_TRACE(tellsPort ? "the camera tells its port" : "the first packet tells it");
        m_manager.reset();
        sim::Camera& camera = AddMono();
        const Client client = Open(camera);
        if (!tellsPort) {
            camera.Set("GevStreamCapability", 0);
            // A packet at a time, so that the leader comes before the first forgery; else a whole frame at a time.
            client.Set("GevSCPD", "1000000");
        }
        ASSERT_EQ(client.Grab().result(), "OK");  // the stream channel points at the driver now
        const os::Endpoint driver{static_cast<os::Ipv4>(camera.Get("GevSCDA")),
                                  static_cast<uint16_t>(camera.Get("GevSCPHostPort"))};
        client.Functions().reset();
        client.Set("TriggerMode", "On");  // so that every frame finds a request, and every discarded packet is forged
        const auto counter = [&](const char* name) { return std::stoll(client.Get(name)); };
        const long long discardedBefore = counter("StreamDiscardedPacketCount");
        const long long duplicatesBefore = counter("StreamDuplicatePacketCount");
        const long long droppedBefore = UdpReceiveBufferErrors();

        // Each of the camera's data packets, and of the packets sent at once with it, follows a forged one with the
        // same header.
        const auto forger = std::make_shared<os::UdpSocket>(os::Endpoint{camera.Address()});
        const auto forged = std::make_shared<std::atomic<long long>>(0);
        camera.SetFaults({.editStreamPacket = [forger, forged, driver](sim::Bytes& bytes) {
            if (gev::ParseStreamPacket(bytes)->format == gev::PacketFormat::Data) {
                sim::Bytes forgery = bytes;
                std::fill(forgery.begin() + gev::kStreamHeaderSize, forgery.end(), 0xEE);
                *forged += forger->SendTo(forgery, driver) ? 1 : 0;
            }
        }});
        client.Queue();
        for (int frame = 0; frame < 6; ++frame) {
            ASSERT_EQ(client.Call("TriggerSoftware@i"), errNone);
            const acquire::Request request = client.Next();
            EXPECT_EQ(request.result(), "OK");
            EXPECT_EQ(BytesOf(request), FrameOf(request));
            client.Queue();
        }
        client.Functions().reset();
        camera.SetFaults({});
        EXPECT_GT(*forged, 0);
        // A loaded machine may drop datagrams that find a full receive buffer: a lost one of the camera's is sent
        // again, a lost forgery is gone. Every other forgery is counted as discarded.
        const auto discardedAll = [&] {
            const long long discarded = counter("StreamDiscardedPacketCount") - discardedBefore;
            return discarded <= *forged && discarded >= *forged - (UdpReceiveBufferErrors() - droppedBefore);
        };
        EXPECT_TRUE(Eventually(discardedAll));
        EXPECT_EQ(counter("StreamDuplicatePacketCount"), duplicatesBefore);
    }
}

// Sends datagrams of one size to the driver's stream port, from one address, for as long as it lives.
class StreamForger {
public:
    StreamForger(const sim::Camera& camera, os::Ipv4 from, size_t size)
        : m_thread([this, &camera, from, size] { Run(camera, from, size); }) {}
    ~StreamForger() {
        m_stop.Raise();
        m_thread.join();
    }
    int Sent() const { return m_sent; }

private:
    static constexpr int kMostDatagrams = 20'000;

    void Run(const sim::Camera& camera, os::Ipv4 from, size_t size) {
        const os::UdpSocket socket({from});
        const sim::Bytes datagram(size, 0xEE);
        for (int count = 0; count < kMostDatagrams; ++count) {
            const auto port = static_cast<uint16_t>(camera.Get("GevSCPHostPort"));
            if (port != 0 && socket.SendTo(datagram, {static_cast<os::Ipv4>(camera.Get("GevSCDA")), port})) {
                ++m_sent;
            }
            if (os::WaitReadable({m_stop.Get()}, sim::Clock::now() + std::chrono::microseconds(500))) {
                return;
            }
        }
    }

    const os::WakeSignal m_stop;
    std::atomic<int> m_sent = 0;
    std::thread m_thread;
};

// The open sends test packets of falling sizes until one gets through, on a path that carries 1500 bytes.
TEST_F(Delivery, OnlyTheCamerasTestPacketsSetThePacketSize) {
    constexpr size_t kLargestTestPacket = 9000 - gev::kIpAndUdpHeaderSize;
    constexpr size_t kUnaskedSize = 8988 - gev::kIpAndUdpHeaderSize;
    constexpr struct {
        const char* what;
        bool tellsPort;
        int forgerOffset;  // from the camera's address; -1: no forger
        size_t size;
    } kCases[] = {
        {"no forger", true, -1, 0},
        {"another port of the camera's address", true, 0, kLargestTestPacket},
        {"another address", true, 1, kLargestTestPacket},
        {"a size that was not asked for, from a camera that does not tell its port", false, 0, kUnaskedSize},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.what);
        m_manager.reset();
        sim::Camera& camera = AddMono();
        camera.SetFaults({.pathMtu = 1500});
        if (!test.tellsPort) {
            camera.Set("GevStreamCapability", 0);
        }
        std::optional<StreamForger> forger;
        if (test.forgerOffset >= 0) {
            forger.emplace(camera, camera.Address() + test.forgerOffset, test.size);
        }
        const Client client = Open(camera);
        if (forger) {
            EXPECT_GT(forger->Sent(), 0);
            forger.reset();
        }
        EXPECT_EQ(camera.Get("GevSCPSPacketSize"), 1500);
        const acquire::Request request = client.Grab();
        EXPECT_EQ(request.result(), "OK");
        EXPECT_EQ(BytesOf(request), FrameOf(request));
    }
}

TEST_F(Delivery, WhatAProducerWithholdsIsTakenFromTheCameraOrFailsTheRequest) {
    using namespace GenICam::Client;
    const auto withhold = [](unsigned ids) { setenv("KQ_TEST_WITHHELD", std::to_string(ids).c_str(), 1); };
    withhold(1U << BUFFER_INFO_WIDTH | 1U << BUFFER_INFO_HEIGHT | 1U << BUFFER_INFO_PIXELFORMAT |
             1U << BUFFER_INFO_PAYLOADTYPE);
    Configure("<Property name='CustomCTIFileName' type='string'>TerseProducer.cti</Property>");
    setenv("GENICAM_GENTL64_PATH", (BuildFolder() / "test-producers").c_str(), 1);
    const Client client = Open(AddMono());

    client.Queue();
    client.Functions().startAcquisition();
    const acquire::Request request = client.Next();
    EXPECT_EQ(request.result(), "OK");
    EXPECT_EQ(BytesOf(request), FrameOf(request));
    EXPECT_THAT(TakeComplaints(), HasSubstr("BUFFER_INFO_WIDTH"));

    withhold(1U << BUFFER_INFO_USER_PTR);
    EXPECT_THAT(client.Grab().result(), HasSubstr("internal error"));
}

}  // namespace
}  // namespace kq::test
