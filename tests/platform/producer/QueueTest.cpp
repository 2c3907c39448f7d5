#include "platform/producer/Consumer.h"

namespace kq::test {
namespace {

class Queues : public Consumer {
protected:
    Queues() { Connect({.width = 100, .height = 100}); }

    std::uint64_t StreamInfo(STREAM_INFO_CMD command) const { return Ask<std::uint64_t>(DSGetInfo, m_stream, command); }
};

TEST_F(Queues, BufferWhoseTimeIsUpComesBackTimedOut) {
    BUFFER_HANDLE patient = Announce();
    BUFFER_HANDLE impatient = Announce();
    Check(TLIKQ_DSQueueBufferEx(m_stream, patient, 0));
    Check(TLIKQ_DSQueueBufferEx(m_stream, impatient, 20));
    const DeliveredFrame frame = NextFrame();
    EXPECT_EQ(frame.buffer, impatient);
    EXPECT_TRUE(frame.info.timedOut);
    EXPECT_FALSE(frame.info.aborted);
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 1U);
}

TEST_F(Queues, FlushReturnsEveryPendingBufferAsAborted) {
    QueueNew(3);
    m_camera->SetFaults(OnStreamPacket([](const gev::StreamPacket& packet, Bytes& bytes) {
        if (packet.format != gev::PacketFormat::Leader) {
            bytes.clear();
        }
    }));
    Start();
    m_features->Execute("TriggerSoftware");
    ASSERT_TRUE(Eventually([&] { return StreamInfo(STREAM_INFO_NUM_STARTED) == 1; }));
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 3U);

    for (const bool stopped : {false, true}) {
        if (stopped) {
            QueueNew(3);
            Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
        }
        Check(DSFlushQueue(m_stream, ACQ_QUEUE_INPUT_TO_OUTPUT));
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 0U);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY), 3U);
        for (std::size_t i = m_memory.size() - 3; i < m_memory.size(); ++i) {
            const DeliveredFrame frame = NextFrame();
            EXPECT_TRUE(frame.info.aborted);
            EXPECT_EQ(frame.info.userPointer, &m_memory[i]);
        }
    }
}

TEST_F(Queues, BufferBelongsToOneQueueAtATime) {
    BUFFER_HANDLE buffer = Announce();
    Check(DSQueueBuffer(m_stream, buffer));
    EXPECT_EQ(DSQueueBuffer(m_stream, buffer), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(DSRevokeBuffer(m_stream, buffer, nullptr, nullptr), GC_ERR_BUSY);
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_INPUT_TO_OUTPUT));
    EXPECT_EQ(DSRevokeBuffer(m_stream, buffer, nullptr, nullptr), GC_ERR_BUSY);
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT));
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 1U);
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_DISCARD));
    void* memory = nullptr;
    Check(DSRevokeBuffer(m_stream, buffer, &memory, nullptr));
    EXPECT_EQ(memory, m_memory[0].data());
    EXPECT_EQ(DSQueueBuffer(m_stream, buffer), GC_ERR_INVALID_HANDLE);
}

TEST_F(Queues, StreamCanBeClosedWithBuffersAndOpenedAgain) {
    Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
    QueueNew(2);
    Start();
    Start();
    Snap();
    Check(DSClose(m_stream));
    EXPECT_EQ(m_camera->Get("GevSCPHostPort"), 0);

    OpenStream();
    BUFFER_HANDLE again = nullptr;
    for (int times = 0; times < 2; ++times) {
        Check(DSAnnounceBuffer(m_stream, m_memory[0].data(), m_memory[0].size(), nullptr, &again));
    }
    Check(DSQueueBuffer(m_stream, again));
    Start();
    EXPECT_FALSE(Snap().info.incomplete);
}

TEST_F(Queues, FrameCountsOfRepeatedStartsAddUp) {
    QueueNew(4);
    Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, 1));
    Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, 1));
    m_features->Set("TriggerMode", "Off");
    m_features->Execute("AcquisitionStart");
    ASSERT_TRUE(Eventually([&] { return Features(m_stream).Integer("StreamDiscardedPacketCount") > 0; }));
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_DELIVERED), 2U);
    EXPECT_FALSE(Ask<bool8_t>(DSGetInfo, m_stream, STREAM_INFO_IS_GRABBING));
}

}  // namespace
}  // namespace kq::test
