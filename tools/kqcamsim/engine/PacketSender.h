#pragma once

#include <random>

#include "gev/Gvsp.h"
#include "kqcamsim/Config.h"
#include "os/UdpSocket.h"

namespace kq::sim {

struct OutgoingPacket {
    gev::StreamHeader header;
    os::ByteView payload;

    std::size_t Size() const { return header.size() + payload.size(); }
};

/// Puts stream packets on the wire, many per system call, and does to them what the faults say.
/// One thread at a time may use it.
class PacketSender {
public:
    /// What one call can take: the kernel's limits for one segmented datagram.
    static constexpr std::size_t kMostPackets = 64;
    static constexpr std::size_t kMostBytes = 65000;

    explicit PacketSender(const os::UdpSocket& socket) : m_socket(socket) {}

    /// Answers how many packets it lost on purpose. With `segmented` the kernel cuts packets of equal size from one
    /// large datagram, which is much faster, but is what a packet capture on loopback then shows.
    std::size_t Send(std::span<const OutgoingPacket> packets, os::Endpoint destination, const Faults& faults,
                     bool segmented);

private:
    std::size_t SendWithFaults(std::span<const OutgoingPacket> packets, os::Endpoint destination, const Faults& faults);
    bool Happens(double probability) { return probability > 0 && std::bernoulli_distribution(probability)(m_random); }

    const os::UdpSocket& m_socket;
    std::mt19937 m_random;  // always with the same seed, so that a failure can be repeated
};

}  // namespace kq::sim
