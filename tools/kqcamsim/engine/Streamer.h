#pragma once

#include <thread>

#include "kqcamsim/engine/Device.h"
#include "kqcamsim/engine/PacketSender.h"

namespace kq::sim {

/// One stream channel: sends its head's frames from a thread of its own, at the pace of a link, and keeps the latest
/// for resends. Resend() and SendTestPacket() belong to the control thread, which calls them without the device's lock;
/// any thread may call SendDatagram() without it.
class Streamer {
public:
    Streamer(Device& device, std::uint32_t channel, os::Ipv4 address);
    ~Streamer();

    void Resend(const gev::ResendRequest& request);
    void SendTestPacket();
    /// Sends it to the channel's destination as it is, past every fault. False while there is none.
    bool SendDatagram(os::ByteView datagram);

private:
    struct Block {
        std::uint16_t id = 0;
        StreamRoute route;
        Bytes leader;
        std::shared_ptr<const Bytes> data;
        Bytes trailer;
        bool segmented = false;
        std::uint32_t packetsSent = 0;

        std::size_t BytesPerPacket() const { return route.packetSize - gev::kPacketOverhead; }
        std::uint32_t PacketCount() const;
        OutgoingPacket Packet(std::uint32_t index, gev::Status status) const;
    };

    void Run();
    std::shared_ptr<Block> MakeBlock(const Shot& shot, const StreamRoute& route) const;
    void Remember(std::shared_ptr<Block> block);
    void Transmit(Device::Locked& device, Block& block, double bytesPerSecond);
    /// Sends up to `most` packets from `first`, and answers how many. It lets go of the lock meanwhile, except for a
    /// leader.
    std::uint32_t SendBurst(Device::Locked& device, PacketSender& sender, Block& block, std::uint32_t first,
                            std::uint32_t most, gev::Status status);

    Device& m_device;
    const std::uint32_t m_channel;
    const os::UdpSocket m_socket;
    PacketSender m_sender{m_socket};    // of the streaming thread
    PacketSender m_resender{m_socket};  // of the control thread

    // Guarded by the device's lock.
    std::deque<std::shared_ptr<Block>> m_history;
    std::size_t m_historyBytes = 0;
    bool m_stopping = false;

    std::thread m_thread;
};

}  // namespace kq::sim
