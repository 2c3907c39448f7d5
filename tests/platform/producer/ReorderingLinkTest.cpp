// The receiver on a simulated link and a simulated clock: what it asks for depends on the order and the times in which
// packets come, never on the speed of the machine.

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <random>

#include "producer/stream/FrameAssembler.h"

namespace kq::test {
namespace {

using namespace std::chrono_literals;
using namespace GenICam::Client;
using gev::Bytes;
using os::Deadline;
using producer::Clock;

constexpr std::size_t kPacketSize = 1500;
constexpr std::size_t kBytesPerPacket = kPacketSize - gev::kPacketOverhead;
// 640x480 Mono8 at 30 frames a second: 210 data packets a frame, spread over most of the frame's time.
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kMono8 = 0x01080001;
constexpr std::size_t kFrameSize = std::size_t{kWidth} * kHeight;
constexpr auto kDataPackets = static_cast<std::uint32_t>((kFrameSize + kBytesPerPacket - 1) / kBytesPerPacket);
constexpr std::uint32_t kTrailerId = kDataPackets + 1;
constexpr Clock::duration kFramePeriod = 33'333us;
constexpr Clock::duration kPacketSpacing = kFramePeriod * 3 / 4 / (kTrailerId + 1);
constexpr Clock::duration kResendSpacing = 12us;
constexpr std::size_t kBuffers = 48;
constexpr unsigned kTenSeconds = 300;
/// After the last frame of a run, for whatever is still being asked for.
constexpr Clock::duration kAfterRun = 3s;

/// Each packet, resent ones and requests included, is delayed by a random time in [shortest, longest].
struct Link {
    Clock::duration shortestDelay = 1ms;
    Clock::duration longestDelay = 1ms;
    double loss = 0;  ///< of the packets from the camera, resent ones included
    double duplication = 0;
};
constexpr Link kInOrder{};
constexpr Link kReordering{.longestDelay = 3ms};

struct Tally {
    unsigned frames = 0;
    unsigned whole = 0;
    unsigned wrong = 0;             ///< marked whole, but not what the camera sent
    std::uint64_t packetsSent = 0;  ///< by the camera, the first time
    std::uint64_t packetsLost = 0;  ///< of those
    std::uint64_t packetsAsked = 0;
    Clock::duration slowestDelivery{};  ///< from the camera's sending the frame's last packet
    Clock::duration slowestFirstAsk{};  ///< for a lost packet but the trailer, from when it would have come
};

/// Neighbouring frames differ, and so does every packet of one.
const Bytes& Picture(std::uint64_t block) {
    static const std::array<Bytes, 3> kPictures = [] {
        std::array<Bytes, 3> pictures;
        for (std::size_t kind = 0; kind < pictures.size(); ++kind) {
            pictures[kind].resize(kFrameSize);
            for (std::size_t i = 0; i < kFrameSize; ++i) {
                pictures[kind][i] = static_cast<std::uint8_t>((i >> 8) * 31 + i * 7 + kind * 13);
            }
        }
        return pictures;
    }();
    return kPictures[block % kPictures.size()];
}

/// A camera, the link and the receiver, on one clock that moves from one event to the next.
class Simulation {
public:
    explicit Simulation(bool marksResends)
        : m_marksResends(marksResends),
          m_output(std::make_shared<producer::EventQueue>(EVENT_NEW_BUFFER)),
          m_delivered(m_output),
          m_pool(m_output),
          m_assembler(m_pool, [this](const producer::Frame& frame, std::uint32_t first, std::uint32_t last) {
              OnRequest(frame.Block(), first, last);
          }) {
        for (Bytes& memory : m_memory) {
            memory.resize(kFrameSize);
            m_pool.Queue(m_pool.Find(m_pool.Announce({.memory = memory})), os::kNoDeadline);
        }
        m_assembler.SetPacketSize(kPacketSize);
        m_assembler.Start(GENTL_INFINITE);
    }

    /// Sends `frames` frames over `link`. Losses of packets sent before `settled` are left out of the slowest ask.
    Tally Run(const Link& link, unsigned frames, Clock::duration settled = {}) {
        m_link = link;
        m_tally = {};
        const Deadline start = m_now;
        for (unsigned i = 0; i < frames; ++i) {
            Schedule(start + i * kFramePeriod, [this] { SendFrame(); });
        }
        m_settledAt = start + settled;
        const Deadline end = start + frames * kFramePeriod + kAfterRun;
        while (true) {
            const Deadline due = m_events.empty() ? m_wakeAt : std::min(m_wakeAt, m_events.begin()->first.first);
            if (due > end) {
                break;
            }
            m_now = std::max(m_now, due);
            if (!m_events.empty() && m_events.begin()->first.first <= m_now) {
                m_events.extract(m_events.begin()).mapped()();
            }
            m_wakeAt = m_assembler.Tend(m_now);
            TakeDelivered();
        }
        m_now = end;
        return m_tally;
    }

private:
    struct Sent {
        const Bytes* picture = nullptr;
        Deadline lastPacketAt;
    };

    void Schedule(Deadline at, std::function<void()> action) {
        m_events.emplace(std::pair(at, m_scheduled++), std::move(action));
    }

    Clock::duration Delay() {
        const auto shortest = std::chrono::duration_cast<std::chrono::microseconds>(m_link.shortestDelay).count();
        const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(m_link.longestDelay).count();
        return std::chrono::microseconds(std::uniform_int_distribution(shortest, longest)(m_random));
    }

    bool Happens(double probability) { return probability > 0 && std::bernoulli_distribution(probability)(m_random); }

    Bytes Packet(std::uint64_t block, std::uint32_t id, bool resent) const {
        const gev::Status status = resent && m_marksResends ? gev::Status::PacketResend : gev::Status::Success;
        const auto header = [&](gev::PacketFormat format) {
            return gev::EncodeStreamHeader(status, static_cast<std::uint16_t>(block), format, id);
        };
        Bytes packet;
        os::ByteWriter writer(packet, gev::kWireOrder);
        if (id == 0) {
            writer.Bytes(header(gev::PacketFormat::Leader));
            writer.Bytes(gev::Encode(gev::Leader{.type = gev::PayloadType::Image,
                                                 .timestamp = block,
                                                 .pixelFormat = kMono8,
                                                 .width = kWidth,
                                                 .height = kHeight}));
        } else if (id == kTrailerId) {
            writer.Bytes(header(gev::PacketFormat::Trailer));
            writer.Bytes(gev::Encode(gev::Trailer{.type = gev::PayloadType::Image, .height = kHeight}));
        } else {
            const os::ByteView rest = os::ByteView(*m_sent.at(block).picture).subspan((id - 1) * kBytesPerPacket);
            writer.Bytes(header(gev::PacketFormat::Data)).Bytes(rest.first(std::min(rest.size(), kBytesPerPacket)));
        }
        return packet;
    }

    void Transmit(std::uint64_t block, std::uint32_t id, Deadline at, bool resent) {
        const Clock::duration delay = Delay();
        if (Happens(m_link.loss)) {
            // A lost trailer shows only when the next frame begins.
            if (!resent && id != kTrailerId && at >= m_settledAt) {
                m_lost.emplace(std::pair(block, id), at + m_link.shortestDelay);
            }
            m_tally.packetsLost += resent ? 0 : 1;
            return;
        }
        for (int copies = Happens(m_link.duplication) ? 2 : 1; copies > 0; --copies) {
            Schedule(at + (copies == 1 ? delay : Delay()),
                     [this, packet = Packet(block, id, resent)] { m_assembler.OnDatagram(packet, m_now); });
        }
    }

    void SendFrame() {
        const std::uint64_t block = ++m_block;
        m_sent[block] = {&Picture(block), m_now + kTrailerId * kPacketSpacing};
        m_sent.erase(m_sent.begin(), m_sent.lower_bound(block - std::min<std::uint64_t>(block, 64)));
        for (std::uint32_t id = 0; id <= kTrailerId; ++id) {
            Transmit(block, id, m_now + id * kPacketSpacing, false);
        }
        m_tally.packetsSent += kTrailerId + 1;
    }

    void OnRequest(std::uint64_t block, std::uint32_t first, std::uint32_t last) {
        m_tally.packetsAsked += last - first + 1;
        for (std::uint32_t id = first; id <= last; ++id) {
            if (const auto lost = m_lost.find({block, id}); lost != m_lost.end()) {
                m_tally.slowestFirstAsk = std::max(m_tally.slowestFirstAsk, m_now - lost->second);
                m_lost.erase(lost);
            }
        }
        Schedule(m_now + Delay(), [this, block, first, last] {
            if (!m_sent.contains(block)) {
                return;
            }
            for (std::uint32_t id = first; id <= std::min(last, kTrailerId); ++id) {
                Transmit(block, id, m_now + (id - first) * kResendSpacing, true);
            }
        });
    }

    void TakeDelivered() {
        EVENT_NEW_BUFFER_DATA event{};
        for (std::size_t size = sizeof event; m_delivered.Wait(&event, size, Deadline{}) == GC_ERR_SUCCESS;) {
            producer::Buffer& buffer = m_pool.Find(event.BufferHandle);
            const producer::Delivery& delivery = buffer.delivery;
            const Sent& sent = m_sent.at(delivery.block);
            const bool whole = !delivery.incomplete;
            ++m_tally.frames;
            m_tally.whole += whole ? 1 : 0;
            m_tally.wrong += whole && !std::ranges::equal(buffer.memory, *sent.picture) ? 1 : 0;
            m_tally.slowestDelivery = std::max(m_tally.slowestDelivery, m_now - sent.lastPacketAt);
            m_pool.Queue(buffer, os::kNoDeadline);
        }
    }

    const bool m_marksResends;
    Link m_link;
    std::mt19937 m_random;  // with its fixed seed, every run is the same
    Deadline m_now = Deadline{} + 1h;
    Deadline m_wakeAt = os::kNoDeadline;
    Deadline m_settledAt;
    std::multimap<std::pair<Deadline, std::uint64_t>, std::function<void()>> m_events;  // by time, then by order
    std::uint64_t m_scheduled = 0;

    std::uint64_t m_block = 0;
    std::map<std::uint64_t, Sent> m_sent;
    std::map<std::pair<std::uint64_t, std::uint32_t>, Deadline> m_lost;  // not yet asked for; when it would have come

    std::array<Bytes, kBuffers> m_memory;
    std::shared_ptr<producer::EventQueue> m_output;
    producer::Event m_delivered;
    producer::BufferPool m_pool;
    producer::FrameAssembler m_assembler;
    Tally m_tally;
};

std::string Describe(const Link& link, bool marksResends) {
    return testing::PrintToString(std::tuple(link.longestDelay.count() / 1000, link.loss, link.duplication,
                                             marksResends ? "marks resends" : "does not mark them"));
}

TEST(ReorderingLink, FramesAreWholeAndPacketsThatAreOnlyLateAreNotAskedFor) {
    const Link links[] = {
        kInOrder,
        kReordering,
        {.loss = 0.01},
        {.loss = 0.05},
        {.longestDelay = 3ms, .loss = 0.01},
        {.longestDelay = 3ms, .loss = 0.01, .duplication = 0.05},
        {.longestDelay = 3ms, .duplication = 0.05},
    };
    for (const bool marksResends : {true, false}) {
        for (const Link& link : links) {
            SCOPED_TRACE(Describe(link, marksResends));
            const bool keepsOrder = link.longestDelay == link.shortestDelay;
            Simulation simulation(marksResends);
            const Tally tally = simulation.Run(link, kTenSeconds);
            EXPECT_EQ(tally.frames, kTenSeconds);
            EXPECT_EQ(tally.whole, kTenSeconds);
            EXPECT_EQ(tally.wrong, 0U);
            // Where nothing is lost on a link that keeps the order, nothing at all is asked for.
            EXPECT_LE(tally.packetsAsked, 2 * tally.packetsLost + (keepsOrder ? 0 : tally.packetsSent / 200));
            if (keepsOrder) {
                EXPECT_LE(tally.slowestFirstAsk, 1ms) << "where packets keep their order, loss is asked for at once";
            }
        }
    }
}

TEST(ReorderingLink, WaitShrinksOnceTheLinkKeepsOrderAgain) {
    constexpr Link kLossyInOrder{.loss = 0.01};
    for (const bool marksResends : {true, false}) {
        SCOPED_TRACE(marksResends);
        Simulation simulation(marksResends);
        EXPECT_EQ(simulation.Run(kReordering, kTenSeconds).whole, kTenSeconds);
        const Tally tally = simulation.Run(kLossyInOrder, kTenSeconds, /*settled=*/3s);
        EXPECT_EQ(tally.whole, kTenSeconds);
        EXPECT_GT(tally.packetsLost, 0U);
        EXPECT_LE(tally.slowestFirstAsk, 1ms);
    }
}

TEST(ReorderingLink, PacketsLaterThanTheLongestWaitGiveBackWhatAskingForThemCost) {
    // Most gaps are asked for, although few packets are lost; the camera's mark tells the resent ones from the late.
    Simulation simulation(/*marksResends=*/true);
    const Tally tally = simulation.Run({.longestDelay = 30ms, .loss = 0.01}, kTenSeconds);
    EXPECT_GT(tally.packetsAsked, tally.packetsSent / 2);
    EXPECT_EQ(tally.whole, kTenSeconds);
    EXPECT_EQ(tally.wrong, 0U);
}

TEST(ReorderingLink, RealLossStillSpendsTheBudgetAndFramesAreGivenUp) {
    for (const bool marksResends : {true, false}) {
        SCOPED_TRACE(marksResends);
        Simulation simulation(marksResends);
        const Tally tally = simulation.Run({.longestDelay = 3ms, .loss = 0.5}, kTenSeconds);
        EXPECT_EQ(tally.frames, kTenSeconds);
        EXPECT_LT(tally.whole, kTenSeconds / 10);
        // Were each lost packet asked for until it came, more would be asked for than was sent.
        EXPECT_LT(tally.packetsAsked, tally.packetsSent / 4);
        // As long as the silence that ends a frame and the rounds of asking for its packets allow.
        EXPECT_LE(tally.slowestDelivery, 1500ms);
    }
}

}  // namespace
}  // namespace kq::test
