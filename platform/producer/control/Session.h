#pragma once

#include "producer/control/MessageChannel.h"

namespace kq::producer {

struct AccessRequest {
    DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_READONLY;
    bool allowSwitchover = false;     ///< another application that knows the key may take the camera over
    std::uint16_t switchoverKey = 0;  ///< also presented to a camera that another application holds
};

/// An application's standing with one camera: takes the privilege, keeps it alive from a thread of its own, and posts
/// one error event when the camera or the privilege is lost. A lost session stays lost.
/// Close() belongs to the owner; any thread may call the rest.
class Session {
public:
    /// Throws GC_ERR_ACCESS_DENIED when another application is in the way.
    Session(const Route& route, const AccessRequest& request, std::shared_ptr<EventQueue> errors,
            std::shared_ptr<EventQueue> deviceEvents);
    ~Session() { Close(); }

    /// Ends the commands under way and the threads, and gives the privilege up; later commands fail at once.
    void Close();

    ControlChannel& Control() { return m_control; }
    const Route& GetRoute() const { return m_route; }
    bool Offers(std::uint32_t capability) const { return (m_capabilities & capability) != 0; }
    bool IsController() const { return m_isController; }
    bool IsLost() const { return m_lost; }

    /// To be called when the camera's heartbeat time-out may have been written.
    void RefreshHeartbeatTimeout();

private:
    void TakePrivilege(const AccessRequest& request);
    void Configure(const AccessRequest& request, std::shared_ptr<EventQueue> deviceEvents);
    void Beat();
    bool HoldsPrivilege(ControlChannel::Patience patience);
    std::uint64_t ReadPrimaryApplication(ControlChannel::Patience patience);
    void Lose(const std::string& reason);

    const Route m_route;
    const bool m_isController;
    const std::shared_ptr<EventQueue> m_errors;
    ControlChannel m_control;
    std::uint32_t m_capabilities = 0;
    bool m_privilegeTaken = false;
    std::optional<std::uint64_t> m_ownPrimaryApplication;  // how the camera sees us; known where it can switch over
    std::atomic<std::chrono::milliseconds> m_heartbeatTimeout;
    std::atomic<bool> m_lost = false;
    std::optional<MessageChannel> m_messages;
    Worker m_heartbeat;
};

/// What a new application could get of the camera right now.
DEVICE_ACCESS_STATUS ProbeAccessStatus(const Route& route);

}  // namespace kq::producer
