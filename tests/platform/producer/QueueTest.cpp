/*
 * Checks a GenTL producer's data stream from the consumer's side, following buffers from
 * announcement through the input queue, filling and the output queue to revocation. A test
 * announces or queues buffers, starts acquisition, triggers the camera, then compares the returned
 * frames with the stream's counters. Faults set on the camera drop or hold packets, which pins a
 * buffer in a half-filled state long enough to flush or stop around it. The first fixture connects
 * once per test; the second leaves connecting to its test, which does so for each case.
 */
#include "platform/producer/Consumer.h"
#include "support/StreamHold.h"

namespace kq::test {
namespace {

class Queues : public Consumer {
protected:
    Queues() { Connect({.width = 100, .height = 100}); }

    std::uint64_t StreamInfo(STREAM_INFO_CMD command) const { return Ask<std::uint64_t>(DSGetInfo, m_stream, command); }
};

// Expiry goes by a buffer's own time, not by its place in the queue: the buffer queued second,
// with 20, returns first, while the one queued with 0 stays pending.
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

TEST_F(Queues, FlushReturnsEveryWaitingBufferAsAborted) {
    QueueNew(3);
    // Emptying all packets but the leader leaves one buffer begun and never completed, so it stays
    // distinct from the two that merely wait.
    m_camera->SetFaults(OnStreamPacket([](const gev::StreamPacket& packet, Bytes& bytes) {
        if (packet.format != gev::PacketFormat::Leader) {
            bytes.clear();
        }
    }));
    Start();
    m_features->Execute("TriggerSoftware");
    // Flushing before the leader has claimed a buffer would return all three, so the test waits
    // for the frame to start.
    ASSERT_TRUE(Eventually([&] { return StreamInfo(STREAM_INFO_NUM_STARTED) == 1; }));
    // Pending includes the buffer being filled, queued does not: 3 = 1 begun + 2 waiting.
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 3U);
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 2U);

    // The buffer that the leader began to fill is not waiting.
    for (const std::size_t waiting : {2, 3}) {
        // The second round repeats the flush on a stopped stream. The default stop leaves the
        // begun buffer pending, so three new buffers make three waiting ones.
        if (waiting == 3) {
            QueueNew(3);
            Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
        }
        Check(DSFlushQueue(m_stream, ACQ_QUEUE_INPUT_TO_OUTPUT));
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 1U);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 0U);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY), waiting);
        // The flushed buffers are the last ones queued, and they return in queue order: entries 1
        // and 2 of 3 in the first round, 3 to 5 of 6 in the second. Entry 0 is still being filled.
        for (std::size_t i = m_memory.size() - waiting; i < m_memory.size(); ++i) {
            const DeliveredFrame frame = NextFrame();
            EXPECT_TRUE(frame.info.aborted);
            EXPECT_EQ(frame.info.userPointer, &m_memory[i]);
        }
    }
}

TEST_F(Queues, BufferBelongsToOneQueueAtATime) {
    BUFFER_HANDLE buffer = Announce();
    Check(DSQueueBuffer(m_stream, buffer));
    // A second queueing is refused rather than ignored, so one buffer can't be filled twice from a
    // single announcement.
    EXPECT_EQ(DSQueueBuffer(m_stream, buffer), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(DSRevokeBuffer(m_stream, buffer, nullptr, nullptr), GC_ERR_BUSY);
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_INPUT_TO_OUTPUT));
    // Moving to the output queue doesn't free the buffer; revoking has to wait until it is in
    // neither queue.
    EXPECT_EQ(DSRevokeBuffer(m_stream, buffer, nullptr, nullptr), GC_ERR_BUSY);
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT));
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 1U);
    // Discarding takes the buffer out of both queues but keeps it announced, which is why its
    // handle still works for the revocation below and stops working after it.
    Check(DSFlushQueue(m_stream, ACQ_QUEUE_ALL_DISCARD));
    void* memory = nullptr;
    Check(DSRevokeBuffer(m_stream, buffer, &memory, nullptr));
    EXPECT_EQ(memory, m_memory[0].data());
    EXPECT_EQ(DSQueueBuffer(m_stream, buffer), GC_ERR_INVALID_HANDLE);
}

TEST_F(Queues, StreamCanBeClosedWithBuffersAndOpenedAgain) {
    // Stopping before the test has started anything must succeed, and so must the second of the
    // two starts below.
    Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
    QueueNew(2);
    Start();
    Start();
    Snap();
    // Closing needs no prior stop, flush or revocation. The port register must read 0 afterwards,
    // or the camera would go on streaming to a closed receiver.
    Check(DSClose(m_stream));
    EXPECT_EQ(m_camera->Get("GevSCPHostPort"), 0);

    OpenStream();
    BUFFER_HANDLE again = nullptr;
    // The second pass announces memory that is already announced, and this must succeed too. The
    // handle from that pass is the one queued.
    for (int times = 0; times < 2; ++times) {
        Check(DSAnnounceBuffer(m_stream, m_memory[0].data(), m_memory[0].size(), nullptr, &again));
    }
    Check(DSQueueBuffer(m_stream, again));
    Start();
    EXPECT_FALSE(Snap().info.incomplete);
}

TEST_F(Queues, FrameCountsOfRepeatedStartsAddUp) {
    QueueNew(4);
    // Two starts of one frame each allow 1 + 1 = 2 frames, although four buffers are queued.
    Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, 1));
    Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, 1));
    m_features->Set("TriggerMode", "Off");
    m_features->Execute("AcquisitionStart");
    // The free-running camera sends more than two frames. Discarded packets show that the surplus
    // has arrived, so a count of 2 is then a real limit and not just an early reading.
    ASSERT_TRUE(Eventually([&] { return Features(m_stream).Integer("StreamDiscardedPacketCount") > 0; }));
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_DELIVERED), 2U);
    EXPECT_FALSE(Ask<bool8_t>(DSGetInfo, m_stream, STREAM_INFO_IS_GRABBING));
}

TEST_F(Queues, DeliveredBuffersAreCountedFromTheLastStart) {
    QueueNew(1);
    // The delivered count begins anew at each start, while the started count runs on: 3, then 3 +
    // 2 = 5.
    const struct { std::uint64_t frames, started; } kStarts[] = {{3, 3}, {2, 5}};
    for (const auto& [frames, started] : kStarts) {
        Check(DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, frames));
        m_features->Execute("AcquisitionStart");
        for (std::uint64_t i = 0; i < frames; ++i) {
            Snap();
        }
        Check(DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT));
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_DELIVERED), frames);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_STARTED), started);
        // With a single buffer, a frame finds room only if the previous one has been requeued; no
        // underrun shows that it was.
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_UNDERRUN), 0U);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 1U);
        EXPECT_EQ(Features(m_stream).Integer("StreamDeliveredFrameCount"), started);
    }
}

class BufferBeingFilled : public Consumer {
protected:
    // One data packet of 1500 bytes holds a line.
    static constexpr std::uint32_t kWidth = 1500 - 36;
    static constexpr std::uint32_t kHeight = 400;
    // The image takes 1464 * 400 = 585,600 bytes, or 400 data packets, so holding at 200 stops the
    // frame about halfway.
    static constexpr std::uint32_t kHeldPacket = 200;

    std::uint64_t StreamInfo(STREAM_INFO_CMD command) const { return Ask<std::uint64_t>(DSGetInfo, m_stream, command); }
    bool BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) const {
        return Ask<bool8_t>(DSGetBufferInfo, m_stream, buffer, command) != 0;
    }
};

TEST_F(BufferBeingFilled, IsLeftToFinishUnlessAFlushTakesEveryBufferOrAStopKillsIt) {
    // What becomes of the half-filled buffer: completed once the camera goes on, delivered
    // incomplete after a silence, delivered incomplete at once, requeued without delivery, or
    // taken out of both queues.
    enum class Fate { Finished, GivenUp, Killed, BackInInput, Unqueued };
    const struct {
        const char* name;
        decltype(&DSFlushQueue) call;  // or DSStopAcquisition, which has the same signature
        std::int32_t argument;
        Fate fate;
        // Set where the call also sends the untouched second buffer to the output queue.
        bool flushesWaiting = false;
    } kCases[] = {
        {"INPUT_TO_OUTPUT", DSFlushQueue, ACQ_QUEUE_INPUT_TO_OUTPUT, Fate::Finished, true},
        {"OUTPUT_DISCARD", DSFlushQueue, ACQ_QUEUE_OUTPUT_DISCARD, Fate::Finished},
        {"UNQUEUED_TO_INPUT", DSFlushQueue, ACQ_QUEUE_UNQUEUED_TO_INPUT, Fate::Finished},
        {"ALL_TO_INPUT", DSFlushQueue, ACQ_QUEUE_ALL_TO_INPUT, Fate::BackInInput},
        {"ALL_DISCARD", DSFlushQueue, ACQ_QUEUE_ALL_DISCARD, Fate::Unqueued},
        {"stop", DSStopAcquisition, ACQ_STOP_FLAGS_DEFAULT, Fate::Finished},
        {"stop, the camera never goes on", DSStopAcquisition, ACQ_STOP_FLAGS_DEFAULT, Fate::GivenUp},
        {"kill", DSStopAcquisition, ACQ_STOP_FLAGS_KILL, Fate::Killed},
    };
    const Bytes image = Noise(std::size_t{kWidth} * kHeight);
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.name);
        // Without resends, the receiver can't fetch the held packets by asking for them again.
        Connect({.width = kWidth, .height = kHeight, .capabilities = kWithoutResend});
        m_camera->Serve({image});
        StreamHold hold(kHeldPacket);
        m_camera->SetFaults(hold.Faults());
        BUFFER_HANDLE filling = Announce();
        BUFFER_HANDLE waiting = Announce();
        Check(DSQueueBuffer(m_stream, filling));
        Check(DSQueueBuffer(m_stream, waiting));
        Start();
        m_features->Execute("TriggerSoftware");
        const Features stream(m_stream);
        // Holding alone doesn't prove that the receiver has handled anything. More than 100
        // received packets guarantee a partial payload for the incomplete cases to compare.
        ASSERT_TRUE(Eventually(
            [&] { return hold.IsHolding() && stream.Integer("StreamReceivedPacketCount") > kHeldPacket / 2; }));
        EXPECT_TRUE(BufferInfo(filling, BUFFER_INFO_IS_ACQUIRING));
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 1U);
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 2U);
        EXPECT_EQ(DSRevokeBuffer(m_stream, filling, nullptr, nullptr), GC_ERR_BUSY);

        Check(test.call(m_stream, test.argument));
        std::optional<DeliveredFrame> frame;
        if (test.fate == Fate::Killed) {
            // A wait of 0 proves that the kill delivered the buffer before it returned.
            frame = NextFrame(0);  // it is already there
            EXPECT_FALSE(Ask<bool8_t>(DSGetInfo, m_stream, STREAM_INFO_IS_GRABBING));
        }
        if (test.flushesWaiting) {
            // The flushed buffer overtakes the one queued before it, which is still being filled.
            // It carries no image, hence no new data.
            const DeliveredFrame flushed = NextFrame(0);
            EXPECT_EQ(flushed.buffer, waiting);
            EXPECT_TRUE(flushed.info.aborted);
            EXPECT_FALSE(BufferInfo(waiting, BUFFER_INFO_NEW_DATA));
        }
        switch (test.fate) {
        case Fate::Finished:
            // Released only after the call, so the rest of the frame arrives on a stream already
            // flushed or stopped and must still complete the image.
            hold.Release();
            frame = NextFrame();
            EXPECT_EQ(frame->buffer, filling);
            EXPECT_FALSE(frame->info.incomplete);
            EXPECT_TRUE(frame->payload == image);
            break;
        // The hold is never released here; the stream itself must end the frame. From then on the
        // same checks apply as after a kill.
        case Fate::GivenUp:
            frame = NextFrame();  // after the silence that the stream gives any frame
            [[fallthrough]];
        case Fate::Killed:
            EXPECT_EQ(frame->buffer, filling);
            EXPECT_TRUE(BufferInfo(filling, BUFFER_INFO_IS_INCOMPLETE));
            EXPECT_TRUE(BufferInfo(filling, BUFFER_INFO_NEW_DATA));
            EXPECT_EQ(Ask<std::size_t>(DSGetBufferInfo, m_stream, filling, BUFFER_INFO_SIZE_FILLED),
                      frame->payload.size());
            ASSERT_GT(frame->payload.size(), 0U);
            ASSERT_LT(frame->payload.size(), image.size());
            // Packets stopped in order, so what was filled is an unbroken beginning of the image.
            EXPECT_TRUE(std::ranges::equal(frame->payload, std::span(image).first(frame->payload.size())));
            break;
        case Fate::BackInInput:
            // The partly filled buffer rejoins the waiting one, and its partial frame is never
            // delivered.
            EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_QUEUED), 2U);
            EXPECT_TRUE(BufferInfo(filling, BUFFER_INFO_IS_QUEUED));
            EXPECT_FALSE(BufferInfo(filling, BUFFER_INFO_IS_ACQUIRING));
            break;
        case Fate::Unqueued:
            EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_PENDING), 0U);
            // The same call was refused as busy while the buffer was being filled.
            Check(DSRevokeBuffer(m_stream, filling, nullptr, nullptr));
            break;
        }
        // Whatever the fate, no further buffer may be left in the output queue.
        EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_AWAIT_DELIVERY), 0U);
        Check(DevClose(m_device));
    }
}

}  // namespace
}  // namespace kq::test
