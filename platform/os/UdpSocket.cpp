#include "os/UdpSocket.h"

#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <climits>

namespace kq::os {
namespace {

/// Waiting for no more than these allocates nothing.
constexpr std::size_t kUsualDescriptorCount = 8;
/// What the system charges a waiting datagram of a few hundred bytes, with its own bookkeeping, against the buffer size
/// asked for; it doubles that size for the bookkeeping, which covers adapters that give each packet a page of its own.
constexpr std::size_t kChargePerSmallDatagram = 2048;

timespec TimeUntil(Deadline deadline) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), Deadline::duration::zero());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
    return {.tv_sec = seconds.count(), .tv_nsec = std::chrono::nanoseconds(left - seconds).count()};
}

}  // namespace

bool WaitReadable(std::span<const int> descriptors, Deadline deadline) {
    std::array<pollfd, kUsualDescriptorCount> few;
    std::vector<pollfd> many(descriptors.size() > few.size() ? descriptors.size() : 0);
    pollfd* const watched = many.empty() ? few.data() : many.data();
    std::ranges::transform(descriptors, watched, [](int descriptor) { return pollfd{descriptor, POLLIN}; });
    for (;;) {
        const timespec left = deadline == kNoDeadline ? timespec{} : TimeUntil(deadline);
        const int ready = ppoll(watched, descriptors.size(), deadline == kNoDeadline ? nullptr : &left, nullptr);
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

sockaddr_in ToSocketAddress(Endpoint endpoint) {
    return {.sin_family = AF_INET, .sin_port = htons(endpoint.port), .sin_addr = {htonl(endpoint.address)}};
}

Endpoint ToEndpoint(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

UdpSocket::UdpSocket() : m_descriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (!m_descriptor) {
        ThrowSystemError("socket");
    }
}

UdpSocket::UdpSocket(Endpoint local) : UdpSocket() {
    if (!Bind(local)) {
        ThrowSystemError("bind to " + FormatIpv4(local.address) + ':' + std::to_string(local.port));
    }
}

bool UdpSocket::Bind(Endpoint local) const {
    const sockaddr_in address = ToSocketAddress(local);
    return bind(Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

Endpoint UdpSocket::LocalEndpoint() const {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    getsockname(Get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ToEndpoint(address);
}

bool UdpSocket::SetOption(int level, int name, int value) const {
    return setsockopt(Get(), level, name, &value, sizeof(value)) == 0;
}

bool UdpSocket::AllowBroadcast() const {
    return SetOption(SOL_SOCKET, SO_BROADCAST, 1);
}

bool UdpSocket::SendThrough(const std::string& adapterName) const {
    return SetOption(IPPROTO_IP, IP_UNICAST_IF, static_cast<int>(htonl(if_nametoindex(adapterName.c_str()))));
}

bool UdpSocket::ShareAddress() const {
    return SetOption(SOL_SOCKET, SO_REUSEADDR, 1);
}

std::size_t UdpSocket::GrowReceiveBuffer(int bytes) const {
    // A privileged process may pass the system's limit; any other gets as much as the limit allows.
    if (!SetOption(SOL_SOCKET, SO_RCVBUFFORCE, bytes)) {
        SetOption(SOL_SOCKET, SO_RCVBUF, bytes);
    }
    int granted = 0;
    socklen_t size = sizeof(granted);
    getsockopt(Get(), SOL_SOCKET, SO_RCVBUF, &granted, &size);
    return static_cast<std::size_t>(granted) / 2;  // the kernel reports twice the size, for its own bookkeeping
}

std::size_t UdpSocket::HoldSmallDatagrams(std::size_t count) const {
    const std::size_t wanted = std::min(count * kChargePerSmallDatagram, std::size_t{INT_MAX});
    return GrowReceiveBuffer(static_cast<int>(wanted)) / kChargePerSmallDatagram;
}

bool UdpSocket::SendTo(ByteView bytes, Endpoint destination) const {
    const sockaddr_in address = ToSocketAddress(destination);
    return sendto(Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) >=
           0;
}

std::optional<Datagram> UdpSocket::Receive(std::span<std::uint8_t> space) const {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof(sender);
    const ssize_t size =
        recvfrom(Get(), space.data(), space.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (size < 0) {
        return std::nullopt;
    }
    return Datagram{space.first(static_cast<std::size_t>(size)), ToEndpoint(sender)};
}

}  // namespace kq::os
