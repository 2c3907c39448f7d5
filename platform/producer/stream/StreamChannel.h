#pragma once

#include "gev/Bootstrap.h"
#include "producer/control/Session.h"

namespace kq::producer {

/// One stream channel of a camera, pointed at a socket of ours. With read-only access the camera is left alone, and
/// nothing arrives. Close() belongs to the owner; any thread may call the rest.
class StreamChannel {
public:
    StreamChannel(std::shared_ptr<Session> session, std::uint16_t index, bool negotiatePacketSize);
    ~StreamChannel() { Close(); }
    void Close();

    const os::UdpSocket& Socket() const { return m_socket; }
    std::size_t SocketBufferSize() const { return m_socketBufferSize; }
    const Route& GetRoute() const { return m_session->GetRoute(); }

    /// The camera's current setting, which the consumer may have changed; 0 when the camera does not tell.
    std::size_t ReadPacketSize() const;
    /// The port that the camera sends this channel's packets from, where it tells it.
    std::optional<std::uint16_t> ReadSourcePort() const;

    bool CanResend() const { return m_session->Offers(gev::CapabilityBit::PacketResend); }
    /// Fills in the channel.
    void RequestResend(gev::ResendRequest request) const;

private:
    /// What the negotiation takes as a test packet.
    struct TestPacketFilter {
        CameraSender sender;
        std::vector<std::size_t> asked;  ///< the sizes that the camera was asked for, largest first
    };

    std::uint32_t AddressOf(gev::StreamRegister which) const { return gev::AddressOf(which, m_index); }
    void EnableExtendedChunks();
    void NegotiatePacketSize();
    std::size_t FindLargestPacket(std::size_t limit, std::uint32_t flags);
    std::size_t AwaitTestPacket(TestPacketFilter& filter, Deadline deadline) const;

    const std::shared_ptr<Session> m_session;
    const std::uint16_t m_index;
    const os::UdpSocket m_socket;
    const std::size_t m_socketBufferSize;
    bool m_isOpen = false;
};

}  // namespace kq::producer
