#pragma once

#include <condition_variable>
#include <queue>
#include <random>
#include <thread>

#include "gev/Gvsp.h"
#include "kqcamsim/Config.h"
#include "os/UdpSocket.h"

namespace kq::sim {

struct OutgoingPacket {
    gev::StreamHeader header;
    os::ByteView payload;

    std::size_t Size() const { return header.size() + payload.size(); }
};

/// Sends each packet when its time has come, from a thread of its own; any thread may hand it packets.
class DelayLine {
public:
    explicit DelayLine(const os::UdpSocket& socket);
    ~DelayLine();

    void Send(Bytes packet, os::Endpoint destination, Clock::time_point due);

private:
    struct Held {
        Clock::time_point due;
        std::uint64_t order = 0;  // of arrival, among packets that are due at once
        Bytes packet;
        os::Endpoint destination;

        bool operator>(const Held& other) const { return std::tie(due, order) > std::tie(other.due, other.order); }
    };

    void Run();

    const os::UdpSocket& m_socket;
    std::mutex m_lock;  // guards the members up to the thread
    std::condition_variable m_changed;
    std::priority_queue<Held, std::vector<Held>, std::greater<>> m_held;
    std::uint64_t m_handed = 0;
    bool m_stopping = false;
    std::thread m_thread;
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
    void SendAfterDelay(Bytes packet, os::Endpoint destination, const Faults& faults);

    const os::UdpSocket& m_socket;
    std::unique_ptr<DelayLine> m_delayLine;  // once a fault asks for it
    std::mt19937 m_random;                   // always with the same seed, so that a failure can be repeated
};

}  // namespace kq::sim
