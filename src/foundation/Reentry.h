#pragma once

namespace kq {

/// Marks the calling thread as inside one of a device's transitions (its open, close, loss, return, or a pass's change
/// of its presence) for the life of the scope. The driver's own writes call the host back on the writing thread, and
/// the host may call any export from there: an export that finds its thread inside a transition of the device that it
/// would act on leaves that device alone. Scopes of one thread nest.
class Transition {
public:
    explicit Transition(const void* subject);
    ~Transition();
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

    /// On the calling thread.
    static bool IsUnderWay(const void* subject);

private:
    const void* const m_subject;
    const Transition* const m_pOuter;  // the calling thread's, in which this one is nested
};

/// False on one of the driver's own threads and on a thread inside any transition: such a thread may be what the close
/// of a camera waits for, or hold what that close needs, and so leaves a close to another thread and a camera's
/// presence to a later pass.
bool MayWaitForDevices();

}  // namespace kq
