#pragma once

#include <functional>

#include "producer/stream/Frame.h"

namespace kq::producer {

/// Where one frame stands in the wait for its missing packets.
struct Recovery {
    /// Packets that came ahead of others left a gap behind them at this time.
    struct Gap {
        std::uint32_t first = 0;  ///< ids from here up to the next gap's first were passed over, the missing among them
        Deadline openedAt;
    };

    Deadline lastProgress;
    Deadline newGapsAt = os::kNoDeadline;  ///< when to ask for the gaps that have not been asked for
    Deadline retryAt = os::kNoDeadline;    ///< when to ask again for those that have
    Deadline lastTailProbe;
    unsigned tailProbes = 0;
    bool superseded = false;  ///< a later block has begun, so the camera has sent all of this one
    bool hopeless = false;    ///< asking is of no more use
    std::vector<Gap> gaps;    ///< in the order of their ids, which is that of their times
    std::size_t gapsDue = 0;  ///< the first ones, which have waited long enough to be asked for

    /// For a new block, keeping the memory.
    void Restart(Deadline now);
};

/// How a packet that is about to be stored came.
struct Arrival {
    std::uint32_t id = 0;
    std::uint32_t frontier = 0;  ///< of the frame before it
    unsigned timesAsked = 0;
    bool resent = false;  ///< it answers a request, as far as can be told
};

/// Decides when to ask a camera for missing packets, and when to stop waiting for them.
///
/// A link may let packets overtake each other, so a gap is asked for only once it is older than packets on this stream
/// are seen to come late; that wait shrinks again when they stop coming late. Two bounds keep loss from feeding on
/// itself: a packet is asked for a few times only, at growing intervals, and the stream as a whole may ask for no more
/// than a share of what it receives. A packet that comes by itself after it was asked for gives its cost back.
class ResendPolicy {
public:
    using Requester = std::function<void(const Frame& frame, std::uint32_t first, std::uint32_t last)>;

    /// Without a requester, for a camera that cannot resend, it only waits briefly for packets that are out of order.
    explicit ResendPolicy(Requester requester);

    /// Before `packet` is stored in `frame`.
    Arrival Classify(const Frame& frame, const gev::StreamPacket& packet);
    /// After a packet was stored.
    void OnProgress(Recovery& recovery, const Arrival& arrival, Deadline now);

    /// Sends the requests that are due, and answers when to call again; nothing when the frame is to be given up.
    std::optional<Deadline> Tend(Frame& frame, Recovery& recovery, Deadline now);

private:
    void Fade(Deadline now);
    Clock::duration ReorderWait() const;
    /// Answers the first id that has not waited long enough to be asked for.
    std::uint32_t FindDue(const Frame& frame, Recovery& recovery, Deadline now) const;
    void RequestGaps(Frame& frame, Recovery& recovery, Deadline now);
    /// Answers when the next probe is due.
    Deadline ProbeTail(Frame& frame, Recovery& recovery, Deadline now);
    void Request(Frame& frame, Recovery& recovery, std::uint32_t first, std::uint32_t last);

    const Requester m_requester;
    std::uint64_t m_credit;
    bool m_resendsAreMarked = false;  // the camera has been seen to mark what it sends again
    Clock::duration m_lateness{};     // how late packets have come of late, fading as time passes
    Deadline m_latenessFadedAt;
};

}  // namespace kq::producer
