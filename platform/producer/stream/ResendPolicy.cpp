#include "producer/stream/ResendPolicy.h"

namespace kq::producer {
namespace {

using namespace std::chrono_literals;

/// A gap this young may be no more than packets overtaking each other, on any link.
constexpr Clock::duration kShortestReorderWait = 500us;
/// However late packets have come, a gap older than this is asked for.
constexpr Clock::duration kLongestReorderWait = 10ms;
/// What the wait adds to the latest that packets have come, for those that come later still.
constexpr std::int64_t kReorderMarginPercent = 50;
/// What is learned of a link's reordering fades by an eighth in each step, and is gone after the last.
constexpr Clock::duration kFadeStep = 100ms;
constexpr std::int64_t kFadeSteps = 64;

/// How long a frame that has ended waits for stragglers when nothing can be asked for.
constexpr Clock::duration kStragglerWait = 20ms;
constexpr Clock::duration kFirstRetryInterval = 10ms;
constexpr unsigned kMostAttempts = 6;

/// A frame that has not ended is given up after this much silence. Some cameras send the leader before they expose.
constexpr Clock::duration kLongestSilence = 1s;
constexpr Clock::duration kLongestSilenceAfterLeader = 60s;
/// In packets. When more than these fail to follow a leader, they have more likely not been sent yet.
constexpr std::uint32_t kLongestPlausibleLoss = 16;

/// Each packet received earns one credit and each packet asked for costs this many.
constexpr std::uint64_t kRequestCost = 4;
constexpr std::uint64_t kMostCredit = 4096 * kRequestCost;

Clock::duration RetryInterval(unsigned attemptsMade) {
    return kFirstRetryInterval * (1 << (attemptsMade - 1));
}

}  // namespace

void Recovery::Restart(Deadline now) {
    std::vector<Gap> kept = std::move(gaps);
    kept.clear();
    *this = {.lastProgress = now, .gaps = std::move(kept)};
}

ResendPolicy::ResendPolicy(Requester requester) : m_requester(std::move(requester)), m_credit(kMostCredit) {}

Arrival ResendPolicy::Classify(const Frame& frame, const gev::StreamPacket& packet) {
    m_resendsAreMarked |= packet.resent;
    Arrival arrival{.id = packet.id, .frontier = frame.Frontier(), .timesAsked = frame.TimesRequested(packet.id)};
    // Where the camera leaves resent packets unmarked, only one that comes in its turn was surely not sent again.
    arrival.resent = packet.resent || (!m_resendsAreMarked && arrival.timesAsked > 0 && arrival.id != arrival.frontier);
    return arrival;
}

void ResendPolicy::OnProgress(Recovery& recovery, const Arrival& arrival, Deadline now) {
    m_credit = std::min(m_credit + 1, kMostCredit);
    recovery.lastProgress = now;
    recovery.tailProbes = 0;
    Fade(now);
    if (arrival.id > arrival.frontier) {
        recovery.gaps.push_back({.first = arrival.frontier, .openedAt = now});
        recovery.newGapsAt = std::min(recovery.newGapsAt, now + ReorderWait());
    }
    if (arrival.resent) {
        return;
    }
    // It was only late, so whatever was asked for it was asked too early.
    m_credit = std::min(m_credit + arrival.timesAsked * kRequestCost, kMostCredit);
    if (arrival.id < arrival.frontier) {
        const auto gap = std::ranges::upper_bound(recovery.gaps, arrival.id, {}, &Recovery::Gap::first);
        if (gap != recovery.gaps.begin()) {
            m_lateness = std::max(m_lateness, std::min(now - std::prev(gap)->openedAt, kLongestReorderWait));
        }
    }
}

void ResendPolicy::Fade(Deadline now) {
    const std::int64_t steps = (now - m_latenessFadedAt) / kFadeStep;
    if (steps <= 0) {
        return;
    }
    m_latenessFadedAt += steps * kFadeStep;
    for (std::int64_t step = 0; step < std::min(steps, kFadeSteps); ++step) {
        m_lateness -= m_lateness / 8;
    }
    if (steps >= kFadeSteps) {
        m_lateness = {};
    }
}

Clock::duration ResendPolicy::ReorderWait() const {
    return std::clamp(m_lateness + m_lateness * kReorderMarginPercent / 100, kShortestReorderWait, kLongestReorderWait);
}

std::optional<Deadline> ResendPolicy::Tend(Frame& frame, Recovery& recovery, Deadline now) {
    recovery.hopeless |= !m_requester;
    Deadline next = os::kNoDeadline;
    if (!recovery.hopeless) {
        RequestGaps(frame, recovery, now);
        next = std::min({recovery.newGapsAt, recovery.retryAt, ProbeTail(frame, recovery, now)});
    }

    Deadline giveUpAt = os::kNoDeadline;
    if (!frame.HasTrailer() && !recovery.superseded) {
        giveUpAt = recovery.lastProgress + (frame.HasData() ? kLongestSilence : kLongestSilenceAfterLeader);
    } else if (recovery.hopeless || next == os::kNoDeadline) {
        giveUpAt = recovery.lastProgress + kStragglerWait;
    }
    if (now >= giveUpAt) {
        return std::nullopt;
    }
    return recovery.hopeless ? giveUpAt : std::min(next, giveUpAt);
}

std::uint32_t ResendPolicy::FindDue(const Frame& frame, Recovery& recovery, Deadline now) const {
    const Clock::duration wait = ReorderWait();
    const std::vector<Recovery::Gap>& gaps = recovery.gaps;
    while (recovery.gapsDue < gaps.size() && gaps[recovery.gapsDue].openedAt + wait <= now) {
        ++recovery.gapsDue;
    }
    if (recovery.gapsDue == gaps.size()) {
        recovery.newGapsAt = os::kNoDeadline;
        return frame.Frontier();
    }
    recovery.newGapsAt = gaps[recovery.gapsDue].openedAt + wait;
    return gaps[recovery.gapsDue].first;
}

void ResendPolicy::RequestGaps(Frame& frame, Recovery& recovery, Deadline now) {
    const bool retrying = now >= recovery.retryAt;
    if (!retrying && now < recovery.newGapsAt) {
        return;
    }
    if (retrying) {
        recovery.retryAt = os::kNoDeadline;
    }
    const std::uint32_t firstYoung = FindDue(frame, recovery, now);
    const auto isDue = [&](std::uint32_t id) {
        if (id >= frame.Frontier() || !frame.IsMissing(id)) {
            return false;
        }
        return frame.TimesRequested(id) > 0 ? retrying : id < firstYoung;
    };
    unsigned attempts = 0;
    for (std::uint32_t id = 0; id < frame.Frontier() && !recovery.hopeless; ++id) {
        if (!isDue(id)) {
            continue;
        }
        const std::uint32_t first = id;
        for (; isDue(id); ++id) {
            attempts = std::max(attempts, frame.TimesRequested(id) + 1);
        }
        recovery.hopeless = attempts > kMostAttempts;
        Request(frame, recovery, first, id - 1);
    }
    if (attempts > 0 && !recovery.hopeless) {
        recovery.retryAt = std::min(recovery.retryAt, now + RetryInterval(attempts));
    }
}

// A lost end looks like a camera that is merely slow, so it is not asked for as a whole. Asking for the trailer turns
// it into an ordinary gap; asking for the next packet gets on even where the trailer's id was guessed wrongly.
Deadline ResendPolicy::ProbeTail(Frame& frame, Recovery& recovery, Deadline now) {
    const bool isExposing = !frame.HasData() && !recovery.superseded && frame.TrailerId() > kLongestPlausibleLoss;
    if (frame.HasTrailer() || isExposing || recovery.tailProbes > kMostAttempts) {
        return os::kNoDeadline;
    }
    const Clock::duration firstWait = recovery.superseded ? ReorderWait() : kStragglerWait;
    const Deadline due = recovery.tailProbes == 0 ? recovery.lastProgress + firstWait
                                                  : recovery.lastTailProbe + RetryInterval(recovery.tailProbes);
    if (now < due) {
        return due;
    }
    if (++recovery.tailProbes > kMostAttempts) {
        return os::kNoDeadline;
    }
    recovery.lastTailProbe = now;
    Request(frame, recovery, frame.Frontier(), frame.Frontier());
    if (frame.TrailerId() != frame.Frontier()) {
        Request(frame, recovery, frame.TrailerId(), frame.TrailerId());
    }
    return now + RetryInterval(recovery.tailProbes);
}

void ResendPolicy::Request(Frame& frame, Recovery& recovery, std::uint32_t first, std::uint32_t last) {
    const std::uint64_t cost = (last - first + 1) * kRequestCost;
    recovery.hopeless |= cost > m_credit;
    if (!recovery.hopeless) {
        m_credit -= cost;
        frame.NoteRequest(first, last);
        m_requester(frame, first, last);
    }
}

}  // namespace kq::producer
