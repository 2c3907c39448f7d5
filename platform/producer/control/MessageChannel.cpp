/*
 * Points a camera's message channel at a local socket, then reads one datagram per worker pass.
 * What parses as an event from an admitted sender is acknowledged if it asks for that, and posted
 * unless it repeats the message before it. The last message is kept by the worker alone and so
 * needs no lock.
 */
#include "producer/control/MessageChannel.h"

#include <array>

#include "gev/Bootstrap.h"

namespace kq::producer {
namespace {

constexpr std::uint32_t kAcknowledgeTimeoutMs = 200;
constexpr std::uint32_t kRetries = 3;

}  // namespace

MessageChannel::MessageChannel(ControlChannel& control, const Route& route, std::shared_ptr<EventQueue> events)
    : m_socket({route.local}), m_sender(route.camera), m_events(std::move(events)) {
    m_socket.SendThrough(route.link);
    // A camera that refuses these is still of use, without its events.
    control.WriteOptionalRegister(gev::Bootstrap::MessageAddress, route.local);
    control.WriteOptionalRegister(gev::Bootstrap::MessageTimeout, kAcknowledgeTimeoutMs);
    control.WriteOptionalRegister(gev::Bootstrap::MessageRetries, kRetries);
    // The port goes last: a non-zero one opens the channel, and by then the address, time-out and
    // retries are in place and the socket is bound.
    control.WriteOptionalRegister(gev::Bootstrap::MessagePort, m_socket.LocalEndpoint().port);
    m_worker.Start("kq-events", [this] { ReceiveMessage(); });
}

void MessageChannel::ReceiveMessage() {
    os::WaitReadable({m_socket.Get(), m_worker.Signal()});
    std::array<std::uint8_t, gev::kLargestControlPacket> space;
    const auto datagram = m_socket.Receive(space);
    if (!datagram || !gev::ParseEvent(datagram->bytes) || !m_sender.Admits(datagram->sender)) {
        return;
    }
    const gev::Command command = *gev::ParseCommand(datagram->bytes);
    // Acknowledged before the check for a repeat, so that a repeated message is acknowledged again
    // and the camera stops sending it.
    if ((command.flags & gev::CommandFlag::WantsAcknowledge) != 0) {
        m_socket.SendTo(gev::Encode(gev::Acknowledge{.answers = command.opcode, .id = command.id}), datagram->sender);
    }
    // A camera that missed the acknowledge sends the same message, with the same id, again.
    const os::ByteView message = datagram->bytes.first(gev::kControlHeaderSize + command.payload.size());
    if (!std::ranges::equal(message, m_lastMessage)) {
        m_lastMessage.assign(message.begin(), message.end());
        m_events->Post(message);
    }
}

}  // namespace kq::producer
