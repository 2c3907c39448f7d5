#pragma once

#include <netinet/in.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

#include "os/ByteCursor.h"
#include "os/Descriptor.h"
#include "os/NetworkAddress.h"

namespace kq::os {

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

/// Sleeps until one of the descriptors can be read; false when the deadline came first. Negative ones are ignored.
bool WaitReadable(std::span<const int> descriptors, Deadline deadline = kNoDeadline);
inline bool WaitReadable(std::initializer_list<int> descriptors, Deadline deadline = kNoDeadline) {
    return WaitReadable(std::span(descriptors.begin(), descriptors.size()), deadline);
}

sockaddr_in ToSocketAddress(Endpoint endpoint);
Endpoint ToEndpoint(const sockaddr_in& address);

struct Datagram {
    std::span<std::uint8_t> bytes;  ///< lies in the caller's space; cut to it when the datagram was longer
    Endpoint sender;
};

/// An IPv4 datagram socket. Receiving never blocks: wait with WaitReadable().
/// An operation that answers false leaves the reason in errno. Any thread may call anything.
class UdpSocket {
public:
    /// An unbound socket. Throws std::system_error.
    UdpSocket();
    /// A bound socket; port 0 lets the system choose. Throws std::system_error.
    explicit UdpSocket(Endpoint local);

    int Get() const { return m_descriptor.Get(); }

    bool Bind(Endpoint local) const;
    Endpoint LocalEndpoint() const;

    bool SetOption(int level, int name, int value) const;
    bool AllowBroadcast() const;
    /// Sends through that adapter, whichever the routing table prefers. An empty name leaves the choice to the table.
    bool SendThrough(const std::string& adapterName) const;
    /// Lets several sockets bind the same endpoint; each gets its own copy of a broadcast. Call it before Bind().
    bool ShareAddress() const;
    /// Asks for a receive buffer of that size and answers the size granted, which the system may limit.
    std::size_t GrowReceiveBuffer(int bytes) const;
    /// Grows the receive buffer so that `count` datagrams of a few hundred bytes fit while they wait to be read, and
    /// answers how many fit in the size granted.
    std::size_t HoldSmallDatagrams(std::size_t count) const;

    bool SendTo(ByteView bytes, Endpoint destination) const;
    /// The next datagram, or nothing when none is waiting.
    std::optional<Datagram> Receive(std::span<std::uint8_t> space) const;

private:
    Descriptor m_descriptor;
};

}  // namespace kq::os
