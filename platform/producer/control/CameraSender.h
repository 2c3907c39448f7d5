#pragma once

#include <cstdint>
#include <optional>

#include "os/UdpSocket.h"

namespace kq::producer {

/// The address and port that one of a camera's channels sends from. Another program may send from the camera's address
/// too, be it on the camera's own host or anywhere that can forge it: only the camera's port is taken, the one that
/// the camera tells where it does, else that of the first datagram from its address. The first datagram from the
/// camera's address that is refused is named in the system log, at debug priority; the rest are refused without a word.
/// Not thread-safe: its owner says which lock guards it.
class CameraSender {
public:
    explicit CameraSender(os::Ipv4 camera, std::optional<std::uint16_t> port = std::nullopt)
        : m_camera(camera), m_port(port) {}

    /// Forgets a port that was learnt, in favour of this one.
    void Expect(std::optional<std::uint16_t> port) { m_port = port; }

    /// Whether a datagram from `sender` is the camera's; the first from its address names the port where none is known.
    bool Admits(os::Endpoint sender);

private:
    void Refuse(os::Endpoint sender);

    const os::Ipv4 m_camera;
    std::optional<std::uint16_t> m_port;
    bool m_told = false;  // a flood costs one entry of the system log
};

}  // namespace kq::producer
