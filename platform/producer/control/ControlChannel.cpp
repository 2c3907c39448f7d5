/*
 * Carries register and memory commands to the camera as datagrams and pairs each with its
 * acknowledgement. A command needs a turn from Begin(), which the returned Sequence holds, so that
 * several commands can run without others in between. They all pass through Transact(), which
 * sends and repeats the packet, and AwaitAnswer(), which sorts what arrives. A refusal comes back
 * as a status, which the callers turn into an exception or an empty result; silence is a time-out.
 * After Abort(), only commands marked as clean-up still run.
 */
#include "producer/control/ControlChannel.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kq::producer {
namespace {

using Clock = std::chrono::steady_clock;
using gev::Opcode;
using gev::Status;

// Counts the first sending too: with a time-out of 200 ms, a silent camera holds the caller for
// about 800 ms.
constexpr int kAttempts = 4;
/// How long a camera may put an answer off, however many pending acknowledges it sends: its own pending time-out,
/// kept within these bounds; the longest where it states none.
constexpr std::chrono::milliseconds kShortestPending{1000};
constexpr std::chrono::milliseconds kLongestPending{10'000};

GC_ERROR CodeOf(Status status) {
    switch (status) {
    case Status::NotImplemented:
        return GC_ERR_NOT_IMPLEMENTED;
    case Status::InvalidParameter:
        return GC_ERR_INVALID_PARAMETER;
    case Status::InvalidAddress:
    case Status::BadAlignment:
        return GC_ERR_INVALID_ADDRESS;
    case Status::WriteProtect:
    case Status::AccessDenied:
        return GC_ERR_ACCESS_DENIED;
    case Status::Busy:
        return GC_ERR_RESOURCE_IN_USE;
    default:
        return GC_ERR_IO;
    }
}

void ThrowIfRefused(Status status, std::uint32_t address) {
    if (gev::IsError(status)) {
        char text[80] = {};
        std::snprintf(text, sizeof(text), "the camera refused the access to 0x%x with status 0x%04x", address,
                      static_cast<unsigned>(status));
        throw Error(CodeOf(status), text);
    }
}

std::uint32_t FirstWord(os::ByteView payload) {
    return os::ByteReader(payload, gev::kWireOrder).U32();
}

// Whether an acknowledgement that bears the command's id also fits it. A refusal is accepted
// whatever its payload, since it need not carry data. A memory read must also echo the address
// that was asked for.
bool Answers(const gev::Acknowledge& acknowledge, const gev::Command& command, std::size_t answerSize) {
    if (acknowledge.answers != command.opcode) {
        return false;
    }
    if (gev::IsError(acknowledge.status)) {
        return true;
    }
    const bool isOtherMemory =
        command.opcode == Opcode::ReadMemory && FirstWord(acknowledge.payload) != FirstWord(command.payload);
    return acknowledge.payload.size() >= answerSize && !isOtherMemory;
}

// The time is in the low 16 bits of the word, so it is at most 65535 ms.
std::chrono::milliseconds TimeToCompletion(const gev::Acknowledge& pending) {
    return std::chrono::milliseconds(FirstWord(pending.payload) & 0xFFFF);
}

}  // namespace

ControlChannel::ControlChannel(const Route& route)
    : m_socket({route.local}),
      m_camera{route.camera, gev::kControlPort},
      m_answerer(route.camera, route.controlPort),
      m_lastAnswer(Clock::now()) {
    m_socket.SendThrough(route.link);
}

void ControlChannel::AcceptPending(std::optional<std::uint32_t> cameraTimeoutMs) {
    const std::chrono::milliseconds stated(cameraTimeoutMs.value_or(0));
    // A missing value and a stated 0 both give the longest time. Otherwise 300 becomes 1000, 4000
    // stays, and 20000 becomes 10000.
    m_longestPending = stated.count() == 0 ? kLongestPending : std::clamp(stated, kShortestPending, kLongestPending);
}

ControlChannel::Sequence ControlChannel::Begin(Patience patience) {
    auto turn = m_turns.Await(patience.isCleanUp);
    if (!turn) {
        throw Error(GC_ERR_ABORT, "the camera is being closed");
    }
    // The turn moves into the Sequence and is held as long as that lives. The one-line calls below
    // use a temporary, so their turn ends with the statement.
    return Sequence(*this, std::move(*turn), patience);
}

std::uint32_t ControlChannel::ReadRegister(std::uint32_t address, Patience patience) {
    return Begin(patience).ReadRegister(address);
}

std::optional<std::uint32_t> ControlChannel::ReadOptionalRegister(std::uint32_t address) {
    return Begin().ReadOptionalRegister(address);
}

void ControlChannel::WriteRegister(std::uint32_t address, std::uint32_t value) {
    Begin().WriteRegister(address, value);
}

bool ControlChannel::WriteOptionalRegister(std::uint32_t address, std::uint32_t value) {
    return Begin().WriteOptionalRegister(address, value);
}

bool ControlChannel::SetOptionalBits(std::uint32_t address, std::uint32_t bits) {
    // One Sequence spans the read and the write, so no other command that needs a turn can change
    // the register between them. If it holds 0x5 and `bits` is 0x2, 0x7 is written; if the camera
    // refuses the read, the other bits count as 0 and 0x2 is written.
    Sequence sequence = Begin();
    const std::uint32_t others = sequence.ReadOptionalRegister(address).value_or(0);
    return sequence.WriteOptionalRegister(address, others | bits);
}

void ControlChannel::ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) {
    Begin().ReadMemory(address, bytes);
}

void ControlChannel::WriteMemory(std::uint32_t address, os::ByteView bytes) {
    Begin().WriteMemory(address, bytes);
}

std::uint32_t ControlChannel::Sequence::ReadRegister(std::uint32_t address) {
    const Answer answer =
        m_channel.Transact(Opcode::ReadRegister, gev::EncodeWords({address}), gev::kWordSize, m_patience);
    ThrowIfRefused(answer.status, address);
    return FirstWord(answer.payload);
}

std::optional<std::uint32_t> ControlChannel::Sequence::ReadOptionalRegister(std::uint32_t address) {
    const Answer answer =
        m_channel.Transact(Opcode::ReadRegister, gev::EncodeWords({address}), gev::kWordSize, m_patience);
    // Only a refusal gives an empty result; a time-out or an abort still throws from Transact().
    return gev::IsError(answer.status) ? std::nullopt : std::optional(FirstWord(answer.payload));
}

void ControlChannel::Sequence::WriteRegister(std::uint32_t address, std::uint32_t value) {
    ThrowIfRefused(WriteWord(address, value), address);
}

bool ControlChannel::Sequence::WriteOptionalRegister(std::uint32_t address, std::uint32_t value) {
    return !gev::IsError(WriteWord(address, value));
}

gev::Status ControlChannel::Sequence::WriteWord(std::uint32_t address, std::uint32_t value) {
    return m_channel.Transact(Opcode::WriteRegister, gev::EncodeWords({address, value}), 0, m_patience).status;
}

void ControlChannel::Sequence::ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes) {
    const gev::Bytes request = gev::EncodeWords({address, static_cast<std::uint32_t>(bytes.size())});
    const Answer answer = m_channel.Transact(Opcode::ReadMemory, request, gev::kWordSize + bytes.size(), m_patience);
    ThrowIfRefused(answer.status, address);
    // The payload begins with the echoed address, which is skipped. The copy stays within the
    // payload because an answer shorter than the size passed to Transact() is accepted only as a
    // refusal, and that has thrown by now.
    std::copy_n(answer.payload.begin() + gev::kWordSize, bytes.size(), bytes.begin());
}

void ControlChannel::Sequence::WriteMemory(std::uint32_t address, os::ByteView bytes) {
    gev::Bytes request;
    os::ByteWriter(request, gev::kWireOrder).U32(address).Bytes(bytes);
    ThrowIfRefused(m_channel.Transact(Opcode::WriteMemory, request, 0, m_patience).status, address);
}

bool ControlChannel::WriteOnClose(std::uint32_t address, std::uint32_t value) {
    // All attempts together take about as long as one ordinary time-out, unless the camera puts
    // its answer off: 1000 ms would be split into four waits of 250 ms.
    const Patience patience{.timeout = std::min(Timeout(), kDefaultTimeout) / kAttempts, .isCleanUp = true};
    try {
        return Begin(patience).WriteOptionalRegister(address, value);
    } catch (const Error& error) {
        // Outside a close, a time-out leaves the channel in use. During one, the flag makes later
        // calls of Transact() fail at once without sending.
        if (error.Code() == GC_ERR_TIMEOUT && m_turns.IsClosed()) {
            m_unreachable = true;  // the rest of the close need not wait for it either
        }
        return false;
    }
}

void ControlChannel::Abort() {
    // The turns are closed before the signal is raised, so that a waiter woken by it finds
    // IsAborted() true at once.
    m_turns.Close();
    m_aborted.Raise();
}

void ControlChannel::RequestResend(const gev::ResendRequest& request) {
    // This takes no turn and awaits no answer, so it does not queue behind a command in progress.
    m_socket.SendTo(gev::Encode(request, NewRequestId()), m_camera);
}

bool ControlChannel::IsAborted(const Patience& patience) const {
    // A deadline of now makes this a look at the caller's own abort signal without sleeping. That
    // signal stops clean-up commands too, while closed turns do not.
    return (!patience.isCleanUp && m_turns.IsClosed()) || os::WaitReadable({patience.abort}, Clock::now());
}

std::uint16_t ControlChannel::NewRequestId() {
    constexpr std::uint32_t kIdCount = 0xFFFF;  // 0 is no id
    // The remainder runs from 0 to 65534 and the id from 1 to 65535; a count of 65535 starts again
    // at 1.
    return static_cast<std::uint16_t>(m_requests++ % kIdCount + 1);
}

ControlChannel::Answer ControlChannel::Transact(Opcode opcode, os::ByteView payload, std::size_t answerSize,
                                                Patience patience) {
    if (IsAborted(patience)) {  // between two commands of a sequence
        throw Error(GC_ERR_ABORT, "the command was aborted");
    }
    // A repetition keeps its id, by which the camera knows not to carry the command out twice.
    const gev::Command command{.opcode = opcode, .id = NewRequestId(), .payload = payload};
    const gev::Bytes packet = gev::Encode(command);
    for (int attempt = 0; attempt < kAttempts && !m_unreachable; ++attempt) {
        m_socket.SendTo(packet, m_camera);
        if (auto answer = AwaitAnswer(command, answerSize, patience)) {
            return std::move(*answer);
        }
    }
    throw Error(GC_ERR_TIMEOUT, "the camera at " + os::FormatIpv4(m_camera.address) + " does not answer");
}

std::optional<ControlChannel::Answer> ControlChannel::AwaitAnswer(const gev::Command& command, std::size_t answerSize,
                                                                  Patience patience) {
    const std::chrono::milliseconds longestPending = m_longestPending;
    // The final limit is fixed when the wait begins, so that repeated pending acknowledgements
    // cannot move it.
    const os::Deadline latest = Clock::now() + patience.timeout + longestPending;
    os::Deadline deadline = Clock::now() + patience.timeout;
    bool isPutOff = false;
    std::array<std::uint8_t, gev::kLargestControlPacket> space;
    // A clean-up command leaves out the channel's abort signal, which may already be raised when
    // it runs.
    const int closing = patience.isCleanUp ? -1 : m_aborted.Get();
    while (os::WaitReadable({m_socket.Get(), patience.abort, closing}, deadline)) {
        const auto datagram = m_socket.Receive(space);
        // An abort is looked for only when no datagram was received, so an answer that is already
        // there is still used.
        if (!datagram && IsAborted(patience)) {
            throw Error(GC_ERR_ABORT, "the command was aborted");
        }
        // What comes from elsewhere is no answer, however well it fits.
        const auto acknowledge =
            datagram && m_answerer.Admits(datagram->sender) ? gev::ParseAcknowledge(datagram->bytes) : std::nullopt;
        if (acknowledge && acknowledge->id == command.id) {
            // Any acknowledgement with the right id shows that the camera is alive, even one that
            // only puts the answer off.
            m_lastAnswer = Clock::now();
            if (Answers(*acknowledge, command, answerSize)) {
                return Answer{acknowledge->status, {acknowledge->payload.begin(), acknowledge->payload.end()}};
            }
            if (acknowledge->answers == Opcode::Pending && longestPending.count() > 0) {
                isPutOff = true;
                // With a time-out of 500 ms and a limit of 10000 ms, the latest end is 10500 ms
                // after the start. A pending time of 3000 ms received at 100 ms moves the deadline
                // to 3600 ms; one of 20000 ms is cut to 10500 ms.
                deadline = std::min(Clock::now() + TimeToCompletion(*acknowledge) + patience.timeout, latest);
            }
        }
        if (Clock::now() > deadline) {
            break;  // a flood of other datagrams must not hold the caller
        }
    }
    if (isPutOff) {  // sent again, it would only be put off again
        throw Error(GC_ERR_TIMEOUT, "the camera at " + os::FormatIpv4(m_camera.address) +
                                        " put its answer off and did not give it in time");
    }
    // An empty result tells Transact() to send the same packet again, if attempts remain.
    return std::nullopt;
}

}  // namespace kq::producer
