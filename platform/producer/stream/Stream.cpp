#include "producer/stream/Stream.h"

namespace kq::producer {
namespace {

using namespace std::chrono_literals;

constexpr Clock::duration kShortestNap = 100us;
constexpr Clock::duration kLongestNap = 2ms;
constexpr int kAssumedSpeedMbps = 10000;
/// A nap may fill no more than this part of the socket's buffer.
constexpr std::size_t kSocketBufferShare = 4;
constexpr int kMostBatchesBeforeStart = 256;
/// Above the threads that process images, which may fill every core: they can catch up, the receiver cannot.
constexpr int kReceiverUrgency = 15;

}  // namespace

Stream::Stream(const std::string& id, std::shared_ptr<Session> session, std::uint16_t channel, bool negotiatePacketSize,
               std::uint64_t ticksPerSecond)
    : Module({.id = id, .module = "TLDataStream", .name = "StreamPort"}),
      m_channel(std::move(session), channel, negotiatePacketSize),
      m_ticksPerSecond(ticksPerSecond),
      m_pool(OfferEvent(EVENT_NEW_BUFFER)),
      m_assembler(m_pool, MakeRequester()),
      m_sender(m_channel.GetRoute().camera) {
    OfferFeatures(Features());
    PacketBatch::AllowJoining(m_channel.Socket());
    m_receiver.Start(
        "kq-stream", [this] { Sleep(ReceiveBatch()); }, kReceiverUrgency);
}

void Stream::OnClose() {
    m_receiver.Stop();
    {
        const std::lock_guard lock(m_lock);
        m_assembler.Stop();
        m_assembler.AbandonFrames();
    }
    m_channel.Close();
}

ResendPolicy::Requester Stream::MakeRequester() const {
    if (!m_channel.CanResend()) {
        return nullptr;
    }
    return [this](const Frame& frame, std::uint32_t first, std::uint32_t last) {
        m_channel.RequestResend(
            {.block = frame.Block(), .first = first, .last = last, .extendedIds = frame.HasExtendedIds()});
    };
}

Stream::Plan Stream::ReceiveBatch() {
    const std::lock_guard receiving(m_receiveLock);
    // Silence is judged by the time before the socket was emptied and progress by the time after, so that a receiver
    // that was held up never takes its own delay for the camera's.
    const Deadline before = Clock::now();
    const bool moreIsWaiting = m_batch.Receive(m_channel.Socket());
    const Deadline after = Clock::now();

    const std::lock_guard lock(m_lock);
    m_batch.ForEach([&](os::Endpoint sender, os::ByteView datagram) {
        if (m_sender.Admits(sender)) {
            m_assembler.OnDatagram(datagram, after);
        } else {
            m_assembler.OnForeignDatagram();
        }
    });
    m_wakeAt = m_assembler.Tend(before);
    return {moreIsWaiting, m_wakeAt, m_assembler.BytesOutstanding()};
}

// Being woken for every packet costs more than the packet itself. In the middle of a frame the receiver therefore lets
// packets gather, but never for longer than the link needs at full speed to bring the rest: no frame is delayed.
void Stream::Sleep(const Plan& plan) {
    if (plan.moreIsWaiting) {
        return;
    }
    const int knownSpeed = m_channel.GetRoute().speedMbps;
    const std::size_t bytes = std::min(plan.bytesOutstanding, m_channel.SocketBufferSize() / kSocketBufferShare);
    const Clock::duration nap =
        std::chrono::microseconds(bytes * 8 / (knownSpeed > 0 ? knownSpeed : kAssumedSpeedMbps));
    if (nap >= kShortestNap) {
        os::WaitReadable({m_receiver.Signal()}, std::min(plan.wakeAt, Clock::now() + std::min(nap, kLongestNap)));
    }
    os::WaitReadable({m_channel.Socket().Get(), m_receiver.Signal()}, plan.wakeAt);
    m_receiver.Acknowledge();
}

void Stream::WakeBy(Deadline deadline) {
    if (deadline < m_wakeAt) {
        m_wakeAt = deadline;
        m_receiver.Wake();
    }
}

Handle Stream::Announce(void* memory, std::size_t size, void* userPointer) {
    if (size == 0) {
        throw Error(GC_ERR_INVALID_PARAMETER, "a buffer cannot be empty");
    }
    Buffer buffer{.userPointer = userPointer};
    if (memory == nullptr) {
        buffer.ownMemory = std::make_unique<std::uint8_t[]>(size);
        memory = buffer.ownMemory.get();
    }
    buffer.memory = {static_cast<std::uint8_t*>(memory), size};
    const std::lock_guard lock(m_lock);
    return m_pool.Announce(std::move(buffer));
}

Buffer Stream::Revoke(Handle buffer) {
    const std::lock_guard lock(m_lock);
    return m_pool.Revoke(buffer);
}

Handle Stream::BufferAt(std::size_t index) {
    const std::lock_guard lock(m_lock);
    return m_pool.HandleAt(index);
}

void Stream::Queue(Handle buffer, Deadline deadline) {
    const std::lock_guard lock(m_lock);
    m_pool.Queue(m_pool.Find(buffer), deadline);
    WakeBy(deadline);
}

void Stream::Flush(ACQ_QUEUE_TYPE operation) {
    const std::lock_guard lock(m_lock);
    // The other operations leave the buffers that are being filled to finish.
    if (operation == ACQ_QUEUE_ALL_TO_INPUT || operation == ACQ_QUEUE_ALL_DISCARD) {
        m_assembler.AbandonFrames();
    }
    m_pool.Flush(operation);
}

void Stream::Start(std::uint64_t frameCount) {
    if (frameCount == 0) {
        throw Error(GC_ERR_INVALID_PARAMETER, "the frame count is 0");
    }
    const std::size_t packetSize = m_channel.ReadPacketSize();
    const std::optional<std::uint16_t> cameraPort = m_channel.ReadSourcePort();
    // What has already arrived belongs to the time before the start.
    for (int batch = 0; batch < kMostBatchesBeforeStart && ReceiveBatch().moreIsWaiting; ++batch) {
    }
    const std::lock_guard lock(m_lock);
    m_sender.Expect(cameraPort);  // where the camera does not tell, the acquisition's first packet does
    m_assembler.SetPacketSize(packetSize);
    m_assembler.Start(frameCount);
    m_receiver.Wake();  // those batches may have changed what is due
}

void Stream::Stop(ACQ_STOP_FLAGS flags) {
    const std::lock_guard lock(m_lock);
    switch (flags) {
    case ACQ_STOP_FLAGS_DEFAULT:
        m_assembler.Stop();
        break;
    case ACQ_STOP_FLAGS_KILL:
        m_assembler.Kill();
        break;
    default:
        throw Error(GC_ERR_INVALID_PARAMETER, "there is no stop flag " + std::to_string(flags));
    }
}

}  // namespace kq::producer
