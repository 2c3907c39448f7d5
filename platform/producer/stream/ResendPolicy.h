#pragma once

#include <functional>

#include "producer/stream/Frame.h"

namespace kq::producer {

/// Where one frame stands in the wait for its missing packets.
struct Recovery {
    Deadline lastProgress;
    Deadline newGapsAt = os::kNoDeadline;  ///< when to ask for the gaps that have not been asked for
    Deadline retryAt = os::kNoDeadline;    ///< when to ask again for those that have
    Deadline lastTailProbe;
    unsigned tailProbes = 0;
    bool superseded = false;  ///< a later block has begun, so the camera has sent all of this one
    bool hopeless = false;    ///< asking is of no more use
};

/// Decides when to ask a camera for missing packets, and when to stop waiting for them.
///
/// Two bounds keep loss from feeding on itself: a packet is asked for a few times only, at growing intervals, and the
/// stream as a whole may ask for no more than a share of what it receives.
class ResendPolicy {
public:
    using Requester = std::function<void(const Frame& frame, std::uint32_t first, std::uint32_t last)>;

    /// Without a requester, for a camera that cannot resend, it only waits briefly for packets that are out of order.
    explicit ResendPolicy(Requester requester);

    /// After a packet was stored; `opensGap` when it left others out.
    void OnProgress(Recovery& recovery, bool opensGap, Deadline now);

    /// Sends the requests that are due, and answers when to call again; nothing when the frame is to be given up.
    std::optional<Deadline> Tend(Frame& frame, Recovery& recovery, Deadline now);

private:
    void RequestGaps(Frame& frame, Recovery& recovery, Deadline now);
    /// Answers when the next probe is due.
    Deadline ProbeTail(Frame& frame, Recovery& recovery, Deadline now);
    void Request(Frame& frame, Recovery& recovery, std::uint32_t first, std::uint32_t last);

    const Requester m_requester;
    std::uint64_t m_credit;
};

}  // namespace kq::producer
