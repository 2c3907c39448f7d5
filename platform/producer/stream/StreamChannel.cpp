#include "producer/stream/StreamChannel.h"

#include <algorithm>
#include <utility>

#include "gev/Gvsp.h"

namespace kq::producer {
namespace {

using namespace std::chrono_literals;
using gev::StreamRegister;
namespace PacketSizeBit = gev::PacketSizeBit;

constexpr int kWantedSocketBuffer = 32 << 20;

/// What passes every Ethernet.
constexpr std::size_t kSafePacketSize = 1500;
constexpr std::size_t kSmallestPacketSize = 576;
/// The limits that cameras, switches and tunnels are found to have.
constexpr std::size_t kPacketSizeLadder[] = {9000, 8192, 8000, 7000, 6000, 5000, 4000,
                                             3000, 2000, 1500, 1400, 1280, 1000, kSmallestPacketSize};
constexpr Clock::duration kWaitPerTestPacket = 5ms;
constexpr Clock::duration kWaitAfterLastTestPacket = 100ms;

}  // namespace

StreamChannel::StreamChannel(std::shared_ptr<Session> session, std::uint16_t index, bool negotiatePacketSize)
    : m_session(std::move(session)),
      m_index(index),
      m_socket({GetRoute().local}),
      m_socketBufferSize(m_socket.GrowReceiveBuffer(kWantedSocketBuffer)) {
    if (!m_session->IsController()) {
        return;
    }
    ControlChannel& control = m_session->Control();
    EnableExtendedChunks();
    control.WriteRegister(AddressOf(StreamRegister::Destination), GetRoute().local);
    control.WriteRegister(AddressOf(StreamRegister::Port), m_socket.LocalEndpoint().port);
    m_isOpen = true;
    if (negotiatePacketSize) {
        NegotiatePacketSize();
    }
}

void StreamChannel::Close() {
    if (std::exchange(m_isOpen, false) && !m_session->IsLost()) {
        // A camera that cannot be told closes the channel when the privilege expires.
        m_session->Control().WriteOnClose(AddressOf(StreamRegister::Port), 0);
    }
}

std::size_t StreamChannel::ReadPacketSize() const {
    try {
        return m_session->Control().ReadRegister(AddressOf(StreamRegister::PacketSize)) & PacketSizeBit::SizeMask;
    } catch (const Error&) {
        return 0;
    }
}

std::optional<std::uint16_t> StreamChannel::ReadSourcePort() const {
    try {
        ControlChannel& control = m_session->Control();
        const std::uint32_t capability = control.ReadOptionalRegister(gev::Bootstrap::StreamCapability).value_or(0);
        if ((capability & gev::StreamCapabilityBit::SourcePorts) == 0) {
            return std::nullopt;
        }
        // The port lies in the lower half of the register.
        const auto port =
            static_cast<std::uint16_t>(control.ReadOptionalRegister(AddressOf(StreamRegister::SourcePort)).value_or(0));
        return port != 0 ? std::optional(port) : std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
}

void StreamChannel::RequestResend(gev::ResendRequest request) const {
    request.channel = m_index;
    m_session->Control().RequestResend(request);
}

/// With these the leader of a chunk payload still describes the image.
void StreamChannel::EnableExtendedChunks() try {
    ControlChannel& control = m_session->Control();
    if ((control.ReadOptionalRegister(AddressOf(StreamRegister::Capability)).value_or(0) & gev::kExtendedChunksBit) !=
        0) {
        control.SetOptionalBits(AddressOf(StreamRegister::Configuration), gev::kExtendedChunksBit);
    }
} catch (const Error&) {
    // No capability bit vouches for these registers, and an older camera may meet them with silence.
}

void StreamChannel::NegotiatePacketSize() {
    ControlChannel& control = m_session->Control();
    const std::uint32_t address = AddressOf(StreamRegister::PacketSize);
    const std::uint32_t before = control.ReadRegister(address) & ~PacketSizeBit::FireTestPacket;
    const std::uint32_t flags = before & ~PacketSizeBit::SizeMask;
    const std::size_t limit = GetRoute().mtu > 0 ? GetRoute().mtu / gev::kWordSize * gev::kWordSize : kSafePacketSize;

    std::size_t size = m_session->Offers(gev::CapabilityBit::TestPackets) ? FindLargestPacket(limit, flags) : 0;
    if (size == 0) {
        const std::size_t current = before & PacketSizeBit::SizeMask;
        size = std::min({current < kSmallestPacketSize ? kSafePacketSize : current, kSafePacketSize, limit});
    }
    if (!control.WriteOptionalRegister(address, flags | size)) {
        control.WriteOptionalRegister(address, before);
    }
}

/// Steps down the ladder until a test packet gets through; 0 when none does. A late answer to a higher rung counts.
std::size_t StreamChannel::FindLargestPacket(std::size_t limit, std::uint32_t flags) {
    flags |= PacketSizeBit::FireTestPacket | PacketSizeBit::DoNotFragment;
    // A test packet proves a size only when it is the camera's, and of a size that it was asked for.
    TestPacketFilter filter{.sender = CameraSender(GetRoute().camera, ReadSourcePort())};
    std::size_t previous = 0;
    for (const std::size_t rung : kPacketSizeLadder) {
        const std::size_t size = std::min(rung, limit);
        if (size == std::exchange(previous, size) ||
            !m_session->Control().WriteOptionalRegister(AddressOf(StreamRegister::PacketSize), flags | size)) {
            continue;
        }
        filter.asked.push_back(size);
        if (const std::size_t arrived = AwaitTestPacket(filter, Clock::now() + kWaitPerTestPacket)) {
            return arrived;
        }
    }
    return AwaitTestPacket(filter, Clock::now() + kWaitAfterLastTestPacket);
}

/// The size on the wire of the next test packet that passes the filter.
std::size_t StreamChannel::AwaitTestPacket(TestPacketFilter& filter, Deadline deadline) const {
    // One byte more than the largest, so that a longer datagram, which is cut, keeps a size of its own.
    gev::Bytes space(kPacketSizeLadder[0] - gev::kIpAndUdpHeaderSize + 1);
    while (os::WaitReadable({m_socket.Get()}, deadline)) {
        const auto datagram = m_socket.Receive(space);
        const std::size_t size = datagram ? datagram->bytes.size() + gev::kIpAndUdpHeaderSize : 0;
        if (std::ranges::find(filter.asked, size) != filter.asked.end() && filter.sender.Admits(datagram->sender)) {
            return size;
        }
        if (Clock::now() > deadline) {
            break;
        }
    }
    return 0;
}

}  // namespace kq::producer
