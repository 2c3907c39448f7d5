/*
 * Opens a camera for one application and watches that it stays open. The constructor reads the
 * privilege and the capabilities, takes the privilege and sets the camera up if control was asked
 * for, and starts the heartbeat last. From then on Beat() reads the privilege at intervals, which
 * both keeps it alive and shows its loss. A loss sets m_lost, which nothing resets, and posts one
 * error. Close() undoes it all in a fixed order, also after a constructor that failed half-way.
 */
#include "producer/control/Session.h"

#include <utility>

#include "gev/Bootstrap.h"

namespace kq::producer {
namespace {

using namespace std::chrono_literals;
namespace Bootstrap = gev::Bootstrap;
namespace CapabilityBit = gev::CapabilityBit;
namespace PrivilegeBit = gev::PrivilegeBit;

constexpr std::chrono::milliseconds kUsualHeartbeatTimeout = 3s;
constexpr std::chrono::milliseconds kShortestHeartbeatTimeout = 500ms;
constexpr std::chrono::milliseconds kLongestBeatInterval = 1s;
// Several beats fit into one time-out, so that a single lost one does not cost the privilege. A
// time-out of 3 s gives a beat every 750 ms, one of 500 ms every 125 ms; one of 10 s would give
// 2.5 s and is held to 1 s.
constexpr int kBeatsPerTimeout = 4;

}  // namespace

Session::Session(const Route& route, const AccessRequest& request, std::shared_ptr<EventQueue> errors,
                 std::shared_ptr<EventQueue> deviceEvents)
    : m_route(route),
      m_isController(request.access != DEVICE_ACCESS_READONLY),
      m_errors(std::move(errors)),
      m_control(route),
      m_heartbeatTimeout(kUsualHeartbeatTimeout) {
    m_control.ReadRegister(Bootstrap::Privilege);  // refused while another application has exclusive access
    m_capabilities = m_control.ReadOptionalRegister(Bootstrap::Capability).value_or(0);
    try {
        if (m_isController) {
            TakePrivilege(request);
            Configure(request, std::move(deviceEvents));
        }
        RefreshHeartbeatTimeout();
        m_heartbeat.Start("kq-heartbeat", [this] { Beat(); });
    } catch (...) {
        // The destructor does not run for a constructor that throws, so a privilege already taken
        // is given up here.
        Close();
        throw;
    }
}

void Session::TakePrivilege(const AccessRequest& request) {
    std::uint32_t privilege =
        request.access == DEVICE_ACCESS_EXCLUSIVE ? PrivilegeBit::Exclusive : PrivilegeBit::Control;
    if (Offers(CapabilityBit::Switchover)) {
        privilege |= std::uint32_t{request.switchoverKey} << gev::kSwitchoverKeyShift;
        if (request.allowSwitchover) {
            privilege |= PrivilegeBit::SwitchoverEnable;
        }
    }
    if (!m_control.WriteOptionalRegister(Bootstrap::Privilege, privilege)) {
        throw Error(GC_ERR_ACCESS_DENIED, "another application controls the camera");
    }
    // Set only after the camera has agreed, so that Close() never writes to a privilege that this
    // session did not get.
    m_privilegeTaken = true;
}

void Session::Configure(const AccessRequest& request, std::shared_ptr<EventQueue> deviceEvents) {
    if (request.allowSwitchover && Offers(CapabilityBit::Switchover)) {
        m_control.WriteRegister(Bootstrap::SwitchoverKey, request.switchoverKey);
        if (Offers(CapabilityBit::PrimaryApplication)) {
            // Read back while the privilege is freshly ours; HoldsPrivilege() later compares
            // against it, since after a switchover the register still shows the camera as held.
            m_ownPrimaryApplication = ReadPrimaryApplication({m_control.Timeout()});
        }
    }

    std::uint32_t options = 0;
    if (Offers(CapabilityBit::PendingAcknowledge)) {
        options |= gev::ConfigurationBit::PendingAcknowledge;
    }
    if (Offers(CapabilityBit::ExtendedStatus)) {
        options |= gev::ConfigurationBit::ExtendedStatus;  // marks the packets that are sent again
    }
    if (options != 0) {
        // Pending acknowledges are accepted only once the camera has taken the bit that turns them
        // on.
        if (m_control.SetOptionalBits(Bootstrap::Configuration, options) &&
            (options & gev::ConfigurationBit::PendingAcknowledge) != 0) {
            m_control.AcceptPending(m_control.ReadOptionalRegister(Bootstrap::PendingTimeout));
        }
    }

    // Offers() is true when any of the given bits is set, so either kind of event is enough.
    if (Offers(CapabilityBit::Event | CapabilityBit::EventData) &&
        m_control.ReadOptionalRegister(Bootstrap::MessageChannelCount).value_or(0) > 0) {
        m_messages.emplace(m_control, m_route, std::move(deviceEvents));
    }
}

void Session::Close() {
    // Abort comes first, so that Stop() need not sit out a command under way. The heartbeat ends
    // before the privilege is given up, or it would report that as a loss.
    m_control.Abort();
    m_heartbeat.Stop();
    // The exchange lets Close() run twice, as it does when the owner calls it before the
    // destructor: the second run writes nothing.
    if (std::exchange(m_privilegeTaken, false)) {
        m_control.WriteOnClose(Bootstrap::Privilege, 0);  // a camera that cannot be told lets it expire by itself
    }
    m_control.SetUnreachable(true);
    m_messages.reset();
}

void Session::RefreshHeartbeatTimeout() {
    if (const auto timeoutMs = m_control.ReadOptionalRegister(Bootstrap::HeartbeatTimeout)) {
        m_heartbeatTimeout = std::max(std::chrono::milliseconds(*timeoutMs), kShortestHeartbeatTimeout);
        // Wakes a beat that is still waiting out an interval worked out from the old time-out,
        // which may be longer than the new one allows.
        m_heartbeat.Wake();
    }
}

void Session::Beat() {
    const std::chrono::milliseconds interval =
        std::min(m_heartbeatTimeout.load() / kBeatsPerTimeout, kLongestBeatInterval);
    // Once lost there is nothing left to keep alive, so the thread sleeps until it is signalled.
    os::WaitReadable({m_heartbeat.Signal()}, m_lost ? os::kNoDeadline : Clock::now() + interval);
    // Cleared before the read below, which takes the same signal as its abort: left set, it would
    // end that read at once.
    m_heartbeat.Acknowledge();
    if (m_lost || m_heartbeat.IsStopping()) {
        return;
    }
    try {
        // Its own short time-out: with the consumer's, which may be seconds, one lost packet would cost the privilege.
        if (!HoldsPrivilege({std::min(interval, ControlChannel::kDefaultTimeout), m_heartbeat.Signal()})) {
            Lose("the control of the camera was lost");
        }
    } catch (const Error& error) {
        // An abort lands in neither branch and changes nothing; the next pass looks at
        // IsStopping() or beats again. A time-out counts as a loss only when no command at all has
        // been answered for a whole heartbeat time-out.
        if (error.Code() == GC_ERR_ACCESS_DENIED) {
            Lose("another application took exclusive access to the camera");
        } else if (error.Code() == GC_ERR_TIMEOUT &&
                   Clock::now() - m_control.LastAnswer() >= m_heartbeatTimeout.load()) {
            m_control.SetUnreachable(true);
            Lose(error.what());
        }
    }
}

bool Session::HoldsPrivilege(ControlChannel::Patience patience) {
    const std::uint32_t privilege = m_control.ReadRegister(Bootstrap::Privilege, patience);
    // A read-only session holds no privilege to lose; for it the answered read is enough.
    if (m_isController && (privilege & PrivilegeBit::Held) == 0) {
        return false;
    }
    return !m_ownPrimaryApplication || ReadPrimaryApplication(patience) == *m_ownPrimaryApplication;
}

std::uint64_t Session::ReadPrimaryApplication(ControlChannel::Patience patience) {
    const std::uint64_t address = m_control.ReadRegister(Bootstrap::PrimaryAddress, patience);
    return address << 32 | m_control.ReadRegister(Bootstrap::PrimaryPort, patience);
}

void Session::Lose(const std::string& reason) {
    m_lost = true;
    m_errors->PostError(GC_ERR_ACCESS_DENIED, reason);
}

DEVICE_ACCESS_STATUS ProbeAccessStatus(const Route& route) {
    try {
        const bool isHeld = (ControlChannel(route).ReadRegister(Bootstrap::Privilege) & PrivilegeBit::Held) != 0;
        return isHeld ? DEVICE_ACCESS_STATUS_READONLY : DEVICE_ACCESS_STATUS_READWRITE;
    } catch (const Error&) {
        return DEVICE_ACCESS_STATUS_NOACCESS;
    }
}

}  // namespace kq::producer
