/*
 * Runs the control side of a camera on one thread, which waits for commands, broadcasts, event
 * acknowledges and the stop signal together. Each round takes at most one datagram from each
 * socket and then moves the current event along. A command is parsed, shown to the fault functions
 * and carried out under the device's lock; the lock is released before test packets, delays and
 * the acknowledge. The last write and the event under way are touched only by this thread, so they
 * need no lock of their own.
 */
#include "kqcamsim/engine/ControlServer.h"

namespace kq::sim {
namespace {

using gev::kWordSize;
using gev::Opcode;
using gev::Status;

constexpr os::Ipv4 kLoopbackBroadcast = 0x7FFFFFFF;

/// A socket that is bound to the camera's own address hears no broadcasts.
os::UdpSocket ListenToBroadcasts(os::Ipv4 address) {
    // Several cameras on one machine listen at the same broadcast address and port. Sharing has to
    // be requested before binding, or the second camera could not bind.
    os::UdpSocket socket;
    if (!socket.ShareAddress() || !socket.Bind({address, gev::kControlPort})) {
        os::ThrowSystemError("listening to " + os::FormatIpv4(address));
    }
    return socket;
}

/// Whether a command holds one entry, or several where the camera takes that.
bool HoldsEntries(os::ByteView payload, std::size_t entrySize, const Device& device) {
    // With entries of 4 bytes, a payload of 4 passes for every camera, one of 12 only with
    // concatenation, and one of 6 or an empty one for none.
    return payload.size() == entrySize ||
           (!payload.empty() && payload.size() % entrySize == 0 && device.Offers(gev::CapabilityBit::Concatenation));
}

bool IsAligned(std::uint32_t address, std::size_t size = kWordSize) {
    return address % kWordSize == 0 && size % kWordSize == 0;
}

}  // namespace

// Members are initialised in the order of their declaration, and `m_thread` is declared last, so
// `Run` finds the others complete. The message socket takes its address from `m_socket`, since the
// parameter has been moved from by then. If a broadcast address cannot be bound, the constructor
// throws before a thread exists.
ControlServer::ControlServer(Device& device, os::UdpSocket socket, std::deque<Streamer>& streamers)
    : m_device(device),
      m_streamers(streamers),
      m_socket(std::move(socket)),
      m_directedBroadcasts(ListenToBroadcasts(kLoopbackBroadcast)),
      m_limitedBroadcasts(ListenToBroadcasts(os::kLimitedBroadcast)),
      m_messageSocket({m_socket.LocalEndpoint().address}),
      m_thread([this] { Run(); }) {}

ControlServer::~ControlServer() {
    // The signal also cuts short the wait for a slow write in `Handle`. Joining here keeps the
    // members alive until the thread has finished with them.
    m_stop.Raise();
    m_thread.join();
}

void ControlServer::Run() {
    const std::array watched{m_stop.Get(),
                             m_socket.Get(),
                             m_directedBroadcasts.Get(),
                             m_limitedBroadcasts.Get(),
                             m_messageSocket.Get(),
                             m_device.EventSignal().Get()};
    // A default deadline lies in the past, so this only looks at the stop signal and does not
    // wait.
    while (!os::WaitReadable({m_stop.Get()}, os::Deadline())) {
        // With an event under way, the wait ends at the latest when it is due to be repeated or
        // given up. What woke the thread is not asked: every socket is tried, and one with nothing
        // to read yields no datagram.
        os::WaitReadable(watched, m_event ? m_event->sendAt : os::kNoDeadline);
        for (const os::UdpSocket* socket : {&m_socket, &m_directedBroadcasts, &m_limitedBroadcasts}) {
            Serve(*socket);
        }
        TendEvents();
    }
}

void ControlServer::Serve(const os::UdpSocket& socket) {
    std::array<std::uint8_t, gev::kLargestControlPacket> space;
    const auto datagram = socket.Receive(space);
    // The kernel lets no packet from a loopback address in through another adapter.
    if (!datagram || !os::IsLoopback(datagram->sender.address)) {
        return;
    }
    const auto command = gev::ParseCommand(datagram->bytes);
    // Commands other than a discovery are dropped without an answer when they come in by
    // broadcast.
    const bool isBroadcast = &socket != &m_socket;
    if (command && (!isBroadcast || command->opcode == Opcode::Discovery)) {
        Handle(*command, *datagram, isBroadcast);
    }
}

void ControlServer::Handle(const gev::Command& command, const os::Datagram& datagram, bool isBroadcast) {
    auto device = m_device.Lock();
    if (!device->IsReachable()) {
        return;
    }
    if (command.opcode == Opcode::Discovery) {
        ++(isBroadcast ? device->GetCounters().broadcastDiscoveries : device->GetCounters().unicastDiscoveries);
    }
    if (command.opcode == Opcode::PacketResend) {
        // A resend request takes a short way: it is not noted as a command, not shown to
        // `overhearCommand` and not acknowledged. The lock is released first, so the streamer is
        // called without it.
        device.lock.unlock();
        if (const auto request = gev::ParseResendRequest(command); request && request->channel < m_streamers.size()) {
            m_streamers[request->channel].Resend(*request);
        }
        return;
    }
    device->NoteCommand(datagram.sender);
    // Fetched once under the lock, so that the same set of faults governs this command to its end,
    // also after unlocking.
    const auto faults = device->GetFaults();
    if (faults->overhearCommand) {
        faults->overhearCommand(command, datagram.sender);
    }
    if (faults->putOff.count() > 0 && command.opcode != Opcode::Discovery) {
        device.lock.unlock();
        PutOff(command, faults->putOff, datagram.sender, *faults);
        return;
    }
    // `Execute` and the functions below it use `m_device` directly and rely on the lock held here.
    // The duration and the test packet requests are collected before unlocking, so that they
    // belong to this command.
    const Reply reply = Execute(command, datagram);
    const std::chrono::milliseconds duration = device->TakeCommandDuration();
    // The program must have switched pending acknowledges on and the camera must offer them;
    // otherwise a slow write just takes its time unannounced.
    const bool announcesDelay = duration.count() > 0 && device->HasEnabled(gev::ConfigurationBit::PendingAcknowledge) &&
                                device->Offers(gev::CapabilityBit::PendingAcknowledge);
    const std::vector<std::uint32_t> testedChannels = device->TakeTestPacketRequests();
    device.lock.unlock();

    for (const std::uint32_t channel : testedChannels) {
        m_streamers[channel].SendTestPacket();
    }
    if (announcesDelay) {
        PutOff(command, duration, datagram.sender, *faults);
    }
    if (duration.count() > 0) {
        // Waiting on the stop signal instead of sleeping lets the destructor end the delay early.
        // No other command is served in the meantime.
        os::WaitReadable({m_stop.Get()}, Clock::now() + duration);
    }
    // A command that wants no acknowledge has still been carried out.
    if ((command.flags & gev::CommandFlag::WantsAcknowledge) != 0) {
        Acknowledge({reply.status, command.opcode, command.id, reply.payload}, datagram.sender, *faults);
    }
}

void ControlServer::PutOff(const gev::Command& command, std::chrono::milliseconds duration, os::Endpoint receiver,
                           const Faults& faults) const {
    // The time takes the low 16 bits of one word, which leaves room for up to 65535 ms: 500 ms is
    // sent as 0x000001F4.
    const Bytes time = gev::EncodeWords({static_cast<std::uint16_t>(duration.count())});
    Acknowledge({.answers = Opcode::Pending, .id = command.id, .payload = time}, receiver, faults);
}

void ControlServer::Acknowledge(const gev::Acknowledge& acknowledge, os::Endpoint receiver,
                                const Faults& faults) const {
    Bytes packet = gev::Encode(acknowledge);
    if (faults.editAcknowledge) {
        faults.editAcknowledge(packet);
    }
    if (packet.empty()) {
        return;
    }
    if (faults.overhearAcknowledge) {
        faults.overhearAcknowledge(packet, receiver);
    }
    // Answers to broadcasts leave through the control socket too, so that they carry the camera's
    // own address as their sender.
    m_socket.SendTo(packet, receiver);
}

ControlServer::Reply ControlServer::Execute(const gev::Command& command, const os::Datagram& datagram) {
    const os::Endpoint sender = datagram.sender;
    switch (command.opcode) {
    case Opcode::Discovery: {
        Bytes identity(gev::kIdentitySize);
        // The bootstrap registers begin with the identity, so the answer is simply the register
        // bytes from address 0.
        m_device.Registers().Read(0, identity);
        return {Status::Success, identity};
    }
    case Opcode::ReadRegister:
        return ReadRegisters(sender, command.payload);
    case Opcode::ReadMemory:
        return ReadMemory(sender, command.payload);
    case Opcode::WriteRegister:
    case Opcode::WriteMemory:
        // The whole datagram is compared, command id included, so the same write under a new id is
        // carried out again. Reads in between do not displace the remembered write, and a failed
        // write is remembered like any other.
        if (!m_lastWrite || m_lastWrite->sender != sender ||
            !std::ranges::equal(m_lastWrite->command, datagram.bytes)) {
            const bool isMemory = command.opcode == Opcode::WriteMemory;
            m_lastWrite = {sender,
                           {datagram.bytes.begin(), datagram.bytes.end()},
                           isMemory ? WriteMemory(sender, command.payload) : WriteRegisters(sender, command.payload)};
        }
        return m_lastWrite->reply;
    default:
        return {Status::NotImplemented};
    }
}

ControlServer::Reply ControlServer::ReadRegisters(os::Endpoint sender, os::ByteView payload) {
    // Reading stops at the first error, and the values read before it stay in the reply. If the
    // second of three addresses fails, the payload holds one word beside the error status.
    Reply reply{HoldsEntries(payload, kWordSize, m_device) ? Status::Success : Status::InvalidParameter};
    for (os::ByteReader reader(payload, gev::kWireOrder); reader.Remaining() > 0 && !IsError(reply.status);) {
        const std::uint32_t address = reader.U32();
        std::array<std::uint8_t, kWordSize> value{};
        reply.status = IsAligned(address) ? m_device.Read(sender, address, value) : Status::BadAlignment;
        if (!IsError(reply.status)) {
            reply.payload.insert(reply.payload.end(), value.begin(), value.end());
        }
    }
    return reply;
}

ControlServer::Reply ControlServer::WriteRegisters(os::Endpoint sender, os::ByteView payload) {
    Status status = HoldsEntries(payload, 2 * kWordSize, m_device) ? Status::Success : Status::InvalidParameter;
    std::uint32_t written = 0;
    for (os::ByteReader reader(payload, gev::kWireOrder); reader.Remaining() > 0 && !IsError(status);) {
        const std::uint32_t address = reader.U32();
        status = IsAligned(address) ? m_device.Write(sender, address, reader.Bytes(kWordSize)) : Status::BadAlignment;
        // After an error this is the index of the entry that failed: 2 when the third of four
        // does. The writes before it stay in effect.
        written += IsError(status) ? 0 : 1;
    }
    return {status, gev::EncodeWords({written})};
}

ControlServer::Reply ControlServer::ReadMemory(os::Endpoint sender, os::ByteView payload) {
    os::ByteReader reader(payload, gev::kWireOrder);
    const std::uint32_t address = reader.U32();
    // Only the low half of the word holds the size; the upper half is ignored.
    const std::size_t size = reader.U32() & 0xFFFF;
    // The reply starts with the address asked for, also when the read fails. A size of 0 or above
    // the limit keeps this first status.
    Reply reply{Status::InvalidParameter, gev::EncodeWords({address})};
    if (size > 0 && size <= gev::kLargestMemoryTransfer) {
        Bytes bytes(size);
        reply.status = IsAligned(address, size) ? m_device.Read(sender, address, bytes) : Status::BadAlignment;
        if (!IsError(reply.status)) {
            reply.payload.insert(reply.payload.end(), bytes.begin(), bytes.end());
        }
    }
    return reply;
}

ControlServer::Reply ControlServer::WriteMemory(os::Endpoint sender, os::ByteView payload) {
    os::ByteReader reader(payload, gev::kWireOrder);
    const std::uint32_t address = reader.U32();
    const os::ByteView bytes = reader.Rest();
    Status status = Status::NotImplemented;
    if (m_device.Offers(gev::CapabilityBit::WriteMemory)) {
        status = IsAligned(address, bytes.size()) ? m_device.Write(sender, address, bytes) : Status::BadAlignment;
    }
    // Unlike `WriteRegisters`, the block counts as one write: the reply gives its full size or 0.
    return {status, gev::EncodeWords({IsError(status) ? 0 : static_cast<std::uint32_t>(bytes.size())})};
}

/// One event is under way at a time, until it is acknowledged or its retries are used up.
void ControlServer::TendEvents() {
    // Cleared before the queue is looked at: an event that arrives later raises the signal again,
    // whereas clearing afterwards could swallow it and leave the event waiting.
    m_device.EventSignal().Clear();
    std::array<std::uint8_t, gev::kLargestControlPacket> space;
    const auto datagram = m_messageSocket.Receive(space);
    const auto acknowledge = datagram ? gev::ParseAcknowledge(datagram->bytes) : std::nullopt;

    const auto device = m_device.Lock();
    const RegisterFile& registers = device->Registers();
    // An acknowledge with another id, such as a late one for an event already given up, changes
    // nothing.
    if (m_event && acknowledge && acknowledge->id == m_event->id) {
        ++device->GetCounters().eventsAcknowledged;
        m_event.reset();
    }
    // The last attempt gets its full timeout as well before the event is dropped.
    if (m_event && m_event->attemptsLeft == 0 && Clock::now() >= m_event->sendAt) {
        m_event.reset();
    }
    if (const auto next = m_event ? std::nullopt : device->TakeEvent()) {
        m_lastEventId = gev::NextId(m_lastEventId);
        // The message is encoded once, so repeats carry the same id. The sum is made in 64 bits
        // because the largest retry count plus one would wrap to 0 in 32. `sendAt` stays at its
        // default in the past, so the first attempt follows at once.
        m_event = {m_lastEventId, gev::Encode(*next, m_lastEventId),
                   registers.Word(gev::Bootstrap::MessageRetries) + std::uint64_t{1}};
    }
    if (m_event && m_event->attemptsLeft > 0 && Clock::now() >= m_event->sendAt) {
        const auto port = static_cast<std::uint16_t>(registers.Word(gev::Bootstrap::MessagePort));
        const std::chrono::milliseconds timeout(registers.Word(gev::Bootstrap::MessageTimeout));
        if (device->IsReachable() && port != 0) {
            m_messageSocket.SendTo(m_event->message, {registers.Word(gev::Bootstrap::MessageAddress), port});
        }
        // An attempt is used up even if nothing could be sent. With 2 retries and a timeout of 200
        // ms, the event goes out at 0, 200 and 400 ms and is dropped at 600. A timeout of 0 means
        // one attempt, after which the next round is free for another event.
        m_event->attemptsLeft = timeout.count() > 0 ? m_event->attemptsLeft - 1 : 0;
        m_event->sendAt = Clock::now() + timeout;
    }
}

}  // namespace kq::sim
