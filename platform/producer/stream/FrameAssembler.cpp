#include "producer/stream/FrameAssembler.h"

#include <ranges>
#include <utility>

namespace kq::producer {
namespace {

constexpr std::size_t kUsualPacketSize = 1500;
/// A fast stream of small frames goes on for many frames while one waits for its second resend.
constexpr std::size_t kMostOpenFrames = 256;
/// A packet of a block up to this far behind the newest is late; one further back means that the ids began anew.
constexpr std::int64_t kLateWindow = 256;

/// How many blocks `packet` is ahead of `block`; negative when it is behind.
std::int64_t Lead(const gev::StreamPacket& packet, std::uint64_t block) {
    const std::uint64_t difference = packet.block - block;
    return packet.extendedIds ? static_cast<std::int64_t>(difference) : static_cast<std::int16_t>(difference);
}

std::optional<std::uint64_t> LeaderTimestamp(const gev::StreamPacket& packet) {
    if (packet.format != gev::PacketFormat::Leader || IsError(packet.status)) {
        return std::nullopt;
    }
    const auto leader = gev::ParseLeader(packet.payload);
    return leader ? std::optional(leader->timestamp) : std::nullopt;
}

/// Whether a packet with an error status says that its data will never come.
bool IsFinalRefusal(const gev::StreamPacket& packet, const Frame& frame) {
    const bool mayComeLater = packet.status == gev::Status::PacketNotYetAvailable ||
                              packet.status == gev::Status::PacketTemporarilyUnavailable;
    return !mayComeLater && packet.id < frame.Frontier() && frame.IsMissing(packet.id);
}

}  // namespace

FrameAssembler::FrameAssembler(BufferPool& pool, ResendPolicy::Requester requester)
    : m_pool(pool), m_policy(std::move(requester)), m_packetSize(kUsualPacketSize) {}

void FrameAssembler::SetPacketSize(std::size_t packetSize) {
    // While the setting stands, what the packets themselves have shown is the better guess.
    if (packetSize > gev::kPacketOverhead + gev::kExtendedIdsSize &&
        std::exchange(m_packetSize, packetSize) != packetSize) {
        m_bytesPerPacket = 0;
    }
}

void FrameAssembler::Start(std::uint64_t frameCount) {
    const std::uint64_t owed = m_framesToTake == GENTL_INFINITE ? 0 : m_framesToTake;
    m_framesToTake = frameCount + std::min(owed, GENTL_INFINITE - frameCount);
    ++m_freshStarts;
    m_counters.framesDeliveredSinceStart = 0;
}

void FrameAssembler::Stop() {
    m_framesToTake = 0;
    m_freshStarts = 0;
}

void FrameAssembler::Kill() {
    Stop();
    while (!m_open.empty()) {
        Deliver(m_open.begin());
    }
}

void FrameAssembler::AbandonFrames() {
    while (!m_open.empty()) {
        m_pool.PutBack(m_open.back().frame.Target());
        Retire(std::prev(m_open.end()));
    }
}

void FrameAssembler::OnDatagram(os::ByteView datagram, Deadline now) {
    ++m_counters.packetsReceived;
    const auto packet = gev::ParseStreamPacket(datagram);
    // Block 0 is that of test packets.
    OpenFrame* open = packet && packet->block != 0 ? FrameFor(*packet, now) : nullptr;
    if (open == nullptr || open->IsOver()) {
        ++m_counters.packetsDiscarded;
    } else if (IsError(packet->status)) {
        open->recovery.hopeless |= IsFinalRefusal(*packet, open->frame);
    } else {
        Store(*open, *packet, now);
    }
}

void FrameAssembler::Store(OpenFrame& open, const gev::StreamPacket& packet, Deadline now) {
    const Arrival arrival = m_policy.Classify(open.frame, packet);
    switch (open.frame.Store(packet, arrival.resent)) {
    case Frame::Outcome::Stored:
        m_policy.OnProgress(open.recovery, arrival, now);
        break;
    case Frame::Outcome::Duplicate:
        ++m_counters.packetsDuplicated;
        break;
    case Frame::Outcome::Rejected:
        ++m_counters.packetsDiscarded;
        break;
    }
    DeliverReady();
}

FrameAssembler::OpenFrame* FrameAssembler::FrameFor(const gev::StreamPacket& packet, Deadline now) {
    for (OpenFrame& open : std::views::reverse(m_open)) {
        if (open.frame.Block() != packet.block) {
            continue;
        }
        if (packet.format != gev::PacketFormat::Leader) {
            return &open;
        }
        const auto timestamp = LeaderTimestamp(packet);
        if (!timestamp || !open.frame.Timestamp() || timestamp == open.frame.Timestamp()) {
            return &open;
        }
        open.givenUp = true;  // the camera has begun to count anew and uses this id for another frame
        return BeginBlock(packet, now);
    }
    return BeginsBlock(packet) ? BeginBlock(packet, now) : nullptr;
}

bool FrameAssembler::BeginsBlock(const gev::StreamPacket& packet) const {
    if (packet.resent || IsError(packet.status)) {
        return false;
    }
    const std::int64_t lead = m_newestBlock ? Lead(packet, *m_newestBlock) : 1;
    if (lead > 0 || lead <= -kLateWindow) {
        return true;
    }
    // Many cameras count from 1 again at every start. Only a leader tells that from a packet that comes late or twice.
    const auto timestamp = LeaderTimestamp(packet);
    if (!timestamp) {
        return false;
    }
    const auto past = std::ranges::find(m_past.rbegin(), m_past.rend(), packet.block, &PastBlock::block);
    if (past == m_past.rend()) {
        return true;
    }
    const bool canTell = past->timestamp.value_or(0) != 0;
    return canTell ? past->timestamp != timestamp : m_freshStarts > 0 || lead < -1;
}

FrameAssembler::OpenFrame* FrameAssembler::BeginBlock(const gev::StreamPacket& packet, Deadline now) {
    m_newestBlock = packet.block;
    m_freshStarts -= m_freshStarts > 0 ? 1 : 0;
    if (!m_open.empty()) {
        m_open.back().recovery.superseded = true;
        m_open.front().givenUp |= m_open.size() >= kMostOpenFrames;
        DeliverReady();
    }
    if (m_spare.empty()) {
        m_spare.emplace_back();
    }
    Buffer* buffer = m_framesToTake > 0 ? m_pool.Take() : nullptr;
    if (buffer == nullptr) {
        m_counters.underruns += m_framesToTake > 0 ? 1 : 0;
        Remember({packet.block, LeaderTimestamp(packet)});
        return nullptr;
    }
    m_framesToTake -= m_framesToTake == GENTL_INFINITE ? 0 : 1;
    ++m_counters.framesStarted;

    m_open.splice(m_open.end(), m_spare, m_spare.begin());
    OpenFrame& open = m_open.back();
    const std::size_t overhead = gev::kPacketOverhead + (packet.extendedIds ? gev::kExtendedIdsSize : 0);
    open.frame.Open(*buffer, packet, m_bytesPerPacket != 0 ? m_bytesPerPacket : m_packetSize - overhead);
    open.recovery.Restart(now);
    open.givenUp = false;
    return &open;
}

Deadline FrameAssembler::Tend(Deadline now) {
    Deadline next = os::kNoDeadline;
    for (auto position = m_open.begin(); position != m_open.end();) {
        const auto open = position++;
        if (open->IsOver()) {
            continue;
        }
        const Deadline expiry = open->frame.Target().deadline;
        if (expiry <= now) {
            Deliver(open, /*timedOut=*/true);
        } else if (const auto due = m_policy.Tend(open->frame, open->recovery, now)) {
            next = std::min({next, *due, expiry});
        } else {
            open->givenUp = true;
        }
    }
    DeliverReady();
    return std::min(next, m_pool.ExpireWaiting(now));
}

std::size_t FrameAssembler::BytesOutstanding() const {
    return m_open.size() == 1 ? m_open.front().frame.BytesOutstanding() : 0;
}

void FrameAssembler::DeliverReady() {
    while (!m_open.empty() && m_open.front().IsOver()) {
        Deliver(m_open.begin());
    }
}

void FrameAssembler::Deliver(Frames::iterator open, bool timedOut) {
    Delivery delivery = open->frame.Result();
    delivery.timedOut = timedOut;
    ++m_counters.framesDelivered;
    ++m_counters.framesDeliveredSinceStart;
    m_counters.packetsMissing += delivery.packetsMissing;
    m_counters.packetsRecovered += delivery.packetsRecovered;
    m_counters.resendRequests += delivery.resendRequests;
    if (delivery.incomplete || delivery.corrupt) {
        ++m_counters.framesIncomplete;
    } else {
        m_lastPayloadSize = delivery.filled;
        if (delivery.filled > delivery.bytesPerPacket) {
            m_bytesPerPacket = delivery.bytesPerPacket;
        }
    }
    m_pool.Deliver(open->frame.Target(), delivery);
    Retire(open);
}

void FrameAssembler::Retire(Frames::iterator open) {
    m_spare.splice(m_spare.begin(), m_open, open);
    Remember({open->frame.Block(), open->frame.Timestamp()});
}

void FrameAssembler::Remember(const PastBlock& block) {
    if (m_past.size() == kLateWindow) {
        m_past.pop_front();
    }
    m_past.push_back(block);
}

}  // namespace kq::producer
