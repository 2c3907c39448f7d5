// Every buffer here is a heap block of exactly its announced size, so the address sanitizer sees any write beyond it.

#include <random>

#include "os/UdpSocket.h"
#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

constexpr std::size_t kImageSize = 10000;
constexpr std::uint32_t kLastData = 7;
constexpr std::uint32_t kTrailer = 8;
constexpr std::size_t kIdOffset = 5;
constexpr std::size_t kWidthOffset = 24;

class HostilePackets : public Consumer {
protected:
    HostilePackets() {
        Connect({.width = 100, .height = 100});
        m_camera->Serve({Noise(kImageSize)});
        QueueNew(1);
        Start();
    }

    /// Sends from the camera's stream channel.
    void Inject(const Bytes& packet) { ASSERT_TRUE(m_camera->SendStreamDatagram(packet)); }

    /// Sends from a socket of the test's own.
    void Forge(os::Ipv4 source, const Bytes& packet) const {
        const os::Endpoint stream{static_cast<os::Ipv4>(m_camera->Get("GevSCDA")),
                                  static_cast<std::uint16_t>(m_camera->Get("GevSCPHostPort"))};
        ASSERT_TRUE(os::UdpSocket({source}).SendTo(packet, stream));
    }
};

TEST_F(HostilePackets, DamagedFrameIsMendedOrReportedAndTheNextIsGood) {
    enum Outcome { Good, Incomplete, Corrupt };
    const struct {
        const char* name;
        std::uint32_t packet;
        std::function<void(Bytes&)> damage;
        Outcome outcome;
    } cases[] = {
        {"cut header", 3, [](Bytes& b) { b.resize(5); }, Good},
        {"cut leader", 0, [](Bytes& b) { b.resize(20); }, Good},
        {"data id beyond the buffer", 3, [](Bytes& b) { b[kIdOffset] = 0xFF; }, Good},
        {"padded last packet", kLastData, [](Bytes& b) { b.resize(1472); }, Good},
        {"cut last packet", kLastData, [](Bytes& b) { b.resize(100); }, Incomplete},
        {"cut first packet", 1, [](Bytes& b) { b.resize(9); }, Corrupt},
        {"cut packet", 3, [](Bytes& b) { b.resize(100); }, Corrupt},
        {"oversized first packet", 1, [](Bytes& b) { b.resize(60000); }, Corrupt},
        {"oversized last packet", kLastData, [](Bytes& b) { b.resize(60000); }, Corrupt},
        {"leader beyond the buffer", 0, [](Bytes& b) { std::fill_n(&b[kWidthOffset], 8, 0xFF); }, Corrupt},
        {"trailer beyond the buffer", kTrailer, [](Bytes& b) { b[kIdOffset] = 0xFF; }, Corrupt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        m_camera->SetFaults(OnStreamPacket([test](const gev::StreamPacket& packet, Bytes& bytes) {
            if (!packet.resent && packet.id == test.packet) {
                test.damage(bytes);
            }
        }));
        const DeliveredFrame frame = Snap();
        EXPECT_EQ(frame.info.incomplete, test.outcome != Good);
        EXPECT_EQ(frame.info.corrupt, test.outcome == Corrupt);
        EXPECT_TRUE(test.outcome != Good || frame.payload == Noise(kImageSize));
        EXPECT_LE(frame.info.width * frame.info.height, kImageSize);

        m_camera->SetFaults({});
        EXPECT_TRUE(Snap().payload == Noise(kImageSize));
    }
}

TEST_F(HostilePackets, AnotherSendersPacketsAreDropped) {
    const auto header = gev::EncodeStreamHeader(gev::Status::Success, 1, gev::PacketFormat::Data, 1);
    Bytes forged(header.begin(), header.end());
    forged.resize(1472);
    Forge(m_camera->Address() + 1, forged);
    EXPECT_TRUE(Snap().payload == Noise(kImageSize));
    EXPECT_EQ(Features(m_stream).Integer("StreamDiscardedPacketCount"), 1);
}

TEST_F(HostilePackets, Version2BlockIsAssembledThoughItsFirstDataComesLast) {
    constexpr std::uint64_t kBlock = 0x1'0000'0000;
    constexpr std::size_t kDataSize = 1500 - 48;
    const auto send = [&](gev::PacketFormat format, std::uint32_t id, os::ByteView payload) {
        Bytes packet;
        os::ByteWriter writer(packet, gev::kWireOrder);
        writer.U32(0).U32((0x80U | static_cast<std::uint32_t>(format)) << 24).U64(kBlock).U32(id).Bytes(payload);
        Inject(packet);
    };
    const Bytes payload = Noise(3 * kDataSize);
    // Type 0x4001, time stamp, Mono8, 20 x 10, offsets, padding; then type, lines, size and layout id.
    send(gev::PacketFormat::Leader, 0, gev::EncodeWords({0x4001, 0, 77, 0x01080001, 20, 10, 0, 0, 0}));
    for (const std::uint32_t id : {2, 3, 1}) {
        send(gev::PacketFormat::Data, id, os::ByteView(payload).subspan((id - 1) * kDataSize, kDataSize));
    }
    send(gev::PacketFormat::Trailer, 4, gev::EncodeWords({0x4001, 10, 3 * kDataSize, 5}));

    const DeliveredFrame frame = NextFrame();
    EXPECT_FALSE(frame.info.incomplete);
    EXPECT_EQ(frame.info.frameId, kBlock);
    EXPECT_EQ(frame.info.payloadType, PAYLOAD_TYPE_CHUNK_DATA);
    EXPECT_EQ(frame.info.height, 10U);
    EXPECT_TRUE(frame.payload == payload);
}

TEST_F(HostilePackets, EachStartLetsACameraWithoutAClockCountAnew) {
    QueueNew(2);
    Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
    for (int start = 0; start < 3; ++start) {
        Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, 1));
    }
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        // The headers of block 1, each with its payload: a Mono8 image of 4 x 1 with the time stamp 0.
        Inject(gev::EncodeWords({1, 0x01000000, 1, 0, 0, 0x01080001, 4, 1, 0, 0, 0}));
        Inject(gev::EncodeWords({1, 0x03000001, frame}));
        Inject(gev::EncodeWords({1, 0x02000002, 1, 1}));
        EXPECT_EQ(NextFrame().payload, gev::EncodeWords({frame}));
    }
}

TEST_F(HostilePackets, RandomPacketsFromTheCameraNeitherOverrunNorJamTheStream) {
    QueueNew(3);
    std::mt19937 random;
    for (int i = 0; i < 20000; ++i) {
        const auto header = gev::EncodeStreamHeader(gev::Status::Success, 1000 + i / 16 + random() % 3,
                                                    static_cast<gev::PacketFormat>(random() % 4), random() % 12);
        Bytes packet = Noise(random() % 2 == 0 ? 1472 : random() % 3000, i);
        std::copy_n(header.begin(), std::min(header.size(), packet.size()), packet.begin());
        if (!packet.empty() && random() % 8 == 0) {
            packet[random() % std::min(packet.size(), header.size())] = static_cast<std::uint8_t>(random());
        }
        Inject(packet);
        if (i % 32 == 0) {
            Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT));
        }
    }
    Start();
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT));
    EXPECT_TRUE(Snap().payload == Noise(kImageSize));
}

}  // namespace
}  // namespace kq::test
