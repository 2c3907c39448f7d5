#pragma once

#include "kqcamsim/engine/Streamer.h"

namespace kq::sim {

/// Answers a camera's GVCP commands and sends its events, all on one thread of its own.
class ControlServer {
public:
    /// `socket` is bound to the camera's control port.
    ControlServer(Device& device, os::UdpSocket socket, std::deque<Streamer>& streamers);
    ~ControlServer();

private:
    struct Reply {
        gev::Status status = gev::Status::Success;
        Bytes payload;
    };
    /// A write that is repeated because its acknowledge was lost is answered again, but not carried out again.
    struct LastWrite {
        os::Endpoint sender;
        Bytes command;
        Reply reply;
    };
    struct UnacknowledgedEvent {
        std::uint16_t id = 0;
        Bytes message;
        std::uint64_t attemptsLeft = 0;
        os::Deadline sendAt;
    };

    void Run();
    void Serve(const os::UdpSocket& socket);
    void Handle(const gev::Command& command, const os::Datagram& datagram, bool isBroadcast);
    Reply Execute(const gev::Command& command, const os::Datagram& datagram);
    Reply ReadRegisters(os::Endpoint sender, os::ByteView payload);
    Reply WriteRegisters(os::Endpoint sender, os::ByteView payload);
    Reply ReadMemory(os::Endpoint sender, os::ByteView payload);
    Reply WriteMemory(os::Endpoint sender, os::ByteView payload);
    /// Sends a pending acknowledge: the answer comes after `duration`.
    void PutOff(const gev::Command& command, std::chrono::milliseconds duration, os::Endpoint receiver,
                const Faults& faults) const;
    void Acknowledge(const gev::Acknowledge& acknowledge, os::Endpoint receiver, const Faults& faults) const;
    void TendEvents();

    Device& m_device;
    std::deque<Streamer>& m_streamers;
    const os::UdpSocket m_socket;
    const os::UdpSocket m_directedBroadcasts;
    const os::UdpSocket m_limitedBroadcasts;
    const os::UdpSocket m_messageSocket;
    const os::WakeSignal m_stop;
    std::optional<LastWrite> m_lastWrite;
    std::optional<UnacknowledgedEvent> m_event;
    std::uint16_t m_lastEventId = 0;
    std::thread m_thread;
};

}  // namespace kq::sim
