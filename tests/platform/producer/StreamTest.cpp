/*
 * Runs a consumer of the producer's C interface against a simulated camera and compares the
 * delivered frames with the noise images that the camera was told to serve. A test usually
 * connects, sets camera features and link faults, queues buffers, starts, and then triggers and
 * takes frames one by one. Faults act on the camera's outgoing packets, so what the consumer sees
 * shows how the receiver reorders, requests again or gives up packets. Tests that connect in a
 * loop close the device at the end of each round.
 */
#include <set>

#include "genapi/ChunkAdapterGEV.h"
#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

using Streaming = Consumer;

// Image bytes in one full data packet, 1464. An image of 10000 bytes therefore takes six full
// packets with 8784 bytes and a seventh with the remaining 1216.
constexpr std::size_t kBytesPerPacket = 1500 - 36;

TEST_F(Streaming, FrameArrivesWithAllThatItsLeaderSays) {
    Connect({.width = 120, .height = 50, .linePadding = 4, .firstBlockId = 77});
    // The region shrinks first, which leaves room for the offsets inside the 120 by 50 sensor: 8 +
    // 100 = 108 and 6 + 40 = 46.
    m_features->Set("Width", "100");
    m_features->Set("Height", "40");
    m_features->Set("OffsetX", "8");
    m_features->Set("OffsetY", "6");
    // A line is 100 pixels of one byte and 4 bytes of padding, so the image has 104 * 40 = 4160
    // bytes.
    m_camera->Serve({Noise(104 * 40)});
    // All eight bytes differ, so swapped halves, a wrong byte order or a cut to 32 bits would
    // show.
    m_camera->StampFrames({0x1122334455667788});
    Check(DSQueueBuffer(m_stream, Announce(10000)));
    Start();
    m_features->Execute("TriggerSoftware");

    const auto [buffer, info, payload] = NextFrame();
    EXPECT_EQ(Ask<std::uint64_t>(DSGetInfo, m_stream, STREAM_INFO_NUM_PENDING), 0U);
    EXPECT_EQ(payload, Noise(104 * 40));
    EXPECT_FALSE(info.incomplete);
    // Every item is checked twice, in the record that came with the frame and through a query for
    // the single value, because the two ways must agree.
    const std::tuple<BUFFER_INFO_CMD, std::uint64_t, std::uint64_t> items[] = {
        {BUFFER_INFO_FRAMEID, info.frameId, 77},
        {BUFFER_INFO_TIMESTAMP, info.timestamp, 0x1122334455667788},
        {BUFFER_INFO_PAYLOADTYPE, info.payloadType, PAYLOAD_TYPE_IMAGE},
        {BUFFER_INFO_PIXELFORMAT, info.pixelFormat, 0x01080001},
        {BUFFER_INFO_WIDTH, info.width, 100},
        {BUFFER_INFO_HEIGHT, info.height, 40},
        {BUFFER_INFO_XOFFSET, info.offsetX, 8},
        {BUFFER_INFO_YOFFSET, info.offsetY, 6},
        {BUFFER_INFO_XPADDING, info.paddingX, 4},
    };
    for (const auto& [command, inRecord, expected] : items) {
        EXPECT_EQ(inRecord, expected) << command;
        EXPECT_EQ(Ask<std::uint64_t>(DSGetBufferInfo, m_stream, buffer, command), expected) << command;
    }
}

TEST_F(Streaming, FramesSurviveLossDisorderAndTheWrapOfTheBlockIds) {
    constexpr unsigned kFrames = 100;
    // The first id lies 35 below 65535, so the wrap falls in the middle of the run.
    Connect({.width = 300, .height = 200, .fps = 1000, .firstBlockId = 65500});
    // Neighbouring frames carry different images, so a packet sorted into the wrong frame spoils
    // the comparison.
    const std::vector images{Noise(60000, 1), Noise(60000, 2), Noise(60000, 3)};
    m_camera->Serve(images);
    m_camera->SetFaults({.loss = 0.01, .reordering = 0.02, .duplication = 0.02});
    m_features->Set("TriggerMode", "Off");
    m_features->Set("AcquisitionMode", "MultiFrame");
    m_features->Set("AcquisitionFrameCount", std::to_string(kFrames));
    // There is a buffer for every frame, so at 1000 frames per second none is dropped for want of
    // one.
    QueueNew(kFrames);
    Start();

    std::uint64_t recovered = 0;
    for (unsigned i = 0; i < kFrames; ++i) {
        const DeliveredFrame frame = NextFrame();
        // Block ids are 16 bits wide here and skip 0: i = 0 gives 65500, i = 35 gives 65535 and i
        // = 36 gives 1.
        ASSERT_EQ(frame.info.frameId, (65499 + i) % 65535 + 1);
        ASSERT_FALSE(frame.info.incomplete) << i;
        ASSERT_TRUE(frame.payload == images[i % images.size()]) << i;
        recovered += frame.info.packetsRecovered;
    }
    // A frame is 41 data packets with leader and trailer, so 100 frames are 4300 packets, of which
    // about 43 get lost. The bound of 20 leaves room for chance but still proves that resends took
    // place.
    EXPECT_GT(recovered, 20U);
}

TEST_F(Streaming, FramesComeWholeOnALinkWhosePacketsOvertakeEachOther) {
    using namespace std::chrono_literals;
    constexpr unsigned kFrames = 300;
    const Bytes image = Noise(640 * 480);
    Connect({.width = 640, .height = 480});
    m_camera->Serve({image});
    // Delays differ by up to 2 ms, so a gap in the packet ids often means only that a packet is
    // late, while one in a hundred is really lost.
    m_camera->SetFaults({.loss = 0.01, .shortestDelay = 1ms, .longestDelay = 3ms});
    QueueNew(1);
    Start();
    for (unsigned i = 0; i < kFrames; ++i) {
        const DeliveredFrame frame = Snap();
        ASSERT_FALSE(frame.info.incomplete) << i;
        ASSERT_TRUE(frame.payload == image) << i;
    }
}

TEST_F(Streaming, LostPacketsAreRecoveredOrElseCountedWhereverTheyLie) {
    // 10000 bytes are the packets 1 to 7; 0 is the leader and 8 the trailer.
    const std::set<std::uint32_t> losses[] = {{0}, {1}, {3, 4}, {7}, {8}, {0, 1, 6, 7, 8}};
    for (const bool resends : {true, false}) {
        Connect({.width = 100, .height = 100, .capabilities = resends ? sim::kAllCapabilities : kWithoutResend});
        m_camera->Serve({Noise(10000)});
        QueueNew(1);
        Start();
        for (const auto& lost : losses) {
            SCOPED_TRACE(testing::PrintToString(std::pair(resends, lost)));
            // Only the first copy of a packet is dropped; a resent one passes, so one request is
            // enough to complete the frame. The set is captured by value because the camera keeps
            // the handler.
            m_camera->SetFaults(OnStreamPacket([lost](const gev::StreamPacket& packet, Bytes& bytes) {
                if (!packet.resent && lost.contains(packet.id)) {
                    bytes.clear();
                }
            }));
            const DeliveredFrame frame = Snap();
            EXPECT_EQ(frame.info.incomplete, !resends);
            EXPECT_FALSE(frame.info.corrupt);
            // For the set {0, 1, 6, 7, 8} this is 5 recovered and 0 missing with resends, and 0
            // recovered and 5 missing without. Leader and trailer count like data packets.
            EXPECT_EQ(frame.info.packetsRecovered, resends ? lost.size() : 0);
            EXPECT_EQ(frame.info.packetsMissing, resends ? 0 : lost.size());
            EXPECT_EQ(frame.info.bytesPerPacket, kBytesPerPacket);
            EXPECT_TRUE(!resends || frame.payload == Noise(10000));
        }
        // A camera without the capability must not be asked at all. The counters have to start
        // anew with each connection, or the second round would still see the requests of the
        // first.
        EXPECT_EQ(m_camera->GetCounters().resendRequests > 0, resends);
        Check(DevClose(m_device));
    }
}

TEST_F(Streaming, ResendsThatDoNotHelpStayBounded) {
    constexpr std::uint64_t kPacketsPerFrame = 1000;
    constexpr std::uint64_t kFrames = 20;
    // One line fills exactly one packet, so the height is the number of data packets.
    Connect({.width = kBytesPerPacket, .height = kPacketsPerFrame});
    // Resent copies are dropped as well, so no request ever helps. Ids 50 to 99 of each hundred
    // vanish, which makes ten gaps of 50 packets, or 500 per frame.
    m_camera->SetFaults(OnStreamPacket([](const gev::StreamPacket& packet, Bytes& bytes) {
        if (packet.format == gev::PacketFormat::Data && packet.id % 100 >= 50) {
            bytes.clear();
        }
    }));
    QueueNew(1);
    Start();
    for (std::uint64_t i = 0; i < kFrames; ++i) {
        EXPECT_GE(Snap().info.packetsMissing, kPacketsPerFrame / 2);
    }
    // The frames lose 20 * 500 = 10000 packets together. Staying below that means less than one
    // resend per lost packet on average, so the receiver must stop asking at some point.
    EXPECT_LT(m_camera->GetCounters().packetsResent, kFrames * kPacketsPerFrame / 2);
}

TEST_F(Streaming, CameraMayCountItsBlocksAnewAtEveryStart) {
    Connect({.width = 100, .height = 100, .restartsBlockIds = true});
    m_features->Set("TriggerMode", "Off");
    m_features->Set("AcquisitionMode", "SingleFrame");
    m_camera->Serve({Noise(10000, 0), Noise(10000, 1), Noise(10000, 2)});
    // Every packet comes twice, so copies from the previous start may still arrive after the next
    // one. They carry block id 1 too, and only the image tells whether the receiver mixed them up.
    m_camera->SetFaults({.duplication = 1});
    QueueNew(4);
    for (unsigned i = 0; i < 3; ++i) {
        Start();
        const DeliveredFrame frame = NextFrame();
        EXPECT_EQ(frame.info.frameId, 1U);
        EXPECT_TRUE(frame.payload == Noise(10000, i));
    }
}

TEST_F(Streaming, ChunkPayloadsEndWhereTheirLastChunkEnds) {
    for (const bool extended : {false, true}) {
        Connect({.width = 101, .height = 33, .extendedChunks = extended});
        m_features->Set("ChunkModeActive", "1");
        m_camera->StampFrames({42});
        Check(DSQueueBuffer(m_stream, Announce(10000)));
        Start();
        m_features->Execute("TriggerSoftware");
        const auto [buffer, info, payload] = NextFrame();
        EXPECT_EQ(info.payloadType, PAYLOAD_TYPE_CHUNK_DATA);
        EXPECT_EQ(info.size, m_features->Integer("PayloadSize"));
        EXPECT_EQ(Ask<std::size_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_SIZE_FILLED), info.size);
        EXPECT_EQ(Ask<std::size_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE),
                  info.size);
        EXPECT_EQ(Ask<std::size_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_SIZE), 10000U);
        EXPECT_EQ(info.width, extended ? 101 : 0);
        EXPECT_TRUE(Ask<bool8_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_CONTAINS_CHUNKDATA));
        // Only the newer payload type says where the image is, and it is the one part that the buffer describes.
        std::uint32_t parts = 2;
        Check(DSGetNumBufferParts(m_stream, buffer, &parts));
        EXPECT_EQ(parts, extended ? 1U : 0U);
        if (extended) {
            EXPECT_EQ(Ask<std::size_t>(DSGetBufferPartInfo, m_stream, buffer, 0, BUFFER_PART_INFO_DATA_SIZE),
                      101U * 33);
        }

        SINGLE_CHUNK_DATA chunks[10] = {};
        // Goes in as the room in the array and comes back as the number of chunks found.
        std::size_t count = std::size(chunks);
        Check(DSGetBufferChunkData(m_stream, buffer, chunks, &count));
        EXPECT_EQ(count, 8U);
        // The image has 101 * 33 = 3333 bytes, and its chunk is filled up to the next multiple of
        // four.
        EXPECT_EQ(chunks[0].ChunkLength, 3336U);

        // GenApi's adapter reads the chunks backwards from the end of the payload, so it finds
        // them only if the reported size is exact.
        GenApi::CChunkAdapterGEV adapter(m_features->Map());
        adapter.AttachBuffer(payload.data(), static_cast<std::int64_t>(payload.size()));
        EXPECT_EQ(m_features->Integer("ChunkWidth"), 101);
        EXPECT_EQ(m_features->Integer("ChunkTimestamp"), 42);
        EXPECT_EQ(m_features->Text("ChunkPixelFormat"), "Mono8");
        // The adapter refers to the payload and the node map, so it lets go before either of them
        // does.
        adapter.DetachBuffer();
        Check(DevClose(m_device));
    }
}

TEST_F(Streaming, FrameLargerThanItsBufferSaysHowLargeItWas) {
    Connect({.width = 100, .height = 100});
    m_camera->Serve({Noise(10000)});
    Check(DSQueueBuffer(m_stream, Announce(6000)));
    Start();
    m_features->Execute("TriggerSoftware");
    const auto [buffer, info, payload] = NextFrame();
    EXPECT_TRUE(info.incomplete);
    // The size is what the buffer holds, at most 6000, whereas the data size below tells the full
    // 10000, from which a consumer learns how large a buffer it needs.
    EXPECT_LE(info.size, 6000U);
    EXPECT_EQ(Ask<std::size_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_DATA_SIZE), 10000U);
    EXPECT_TRUE(Ask<bool8_t>(DSGetBufferInfo, m_stream, buffer, BUFFER_INFO_DATA_LARGER_THAN_BUFFER));
}

TEST_F(Streaming, PacketSizeIsTheLargestThatCameraAndPathAllow) {
    // The result may stay below what the path carries, as with 4100 giving 4000 and 1450 giving
    // 1400. A path limit of 0 lets no size through, and 1500 is expected then.
    constexpr struct {
        std::uint32_t camera, path, expected;
    } kCases[] = {{9000, 65535, 9000}, {8000, 65535, 8000}, {9000, 4100, 4000}, {9000, 1450, 1400}, {9000, 0, 1500}};
    for (const auto& limits : kCases) {
        PlugIn({.largestPacket = limits.camera});
        // The limit must be in place before the stream opens, since that is when the size is
        // negotiated; hence the separate steps instead of Connect.
        m_camera->SetFaults({.pathMtu = limits.path});
        OpenDevice();
        OpenStream(/*negotiate=*/true);
        EXPECT_EQ(m_camera->Get("GevSCPSPacketSize"), limits.expected);
        Check(DevClose(m_device));
    }
}

TEST_F(Streaming, DatagramsThatTheKernelJoinedAreTakenApart) {
    Connect({.width = 1001, .height = 500, .fps = 200});  // fast enough for the camera to send them joined
    m_camera->Serve({Noise(500500)});
    QueueNew(1);
    // None of these sizes divides the 500500 bytes evenly, so the last data packet is shorter than
    // the others: with 1500 it carries 500500 - 341 * 1464 = 1276 bytes.
    for (const char* packetSize : {"1500", "8000", "576"}) {
        m_features->Set("GevSCPSPacketSize", packetSize);
        Start();
        const DeliveredFrame frame = Snap();
        EXPECT_FALSE(frame.info.incomplete);
        EXPECT_TRUE(frame.payload == Noise(500500));
    }
}

}  // namespace
}  // namespace kq::test
