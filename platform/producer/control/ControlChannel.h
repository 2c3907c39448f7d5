#pragma once

#include <atomic>
#include <mutex>

#include "gev/Gvcp.h"
#include "os/UdpSocket.h"
#include "producer/Error.h"
#include "producer/control/CameraSender.h"
#include "producer/control/TurnQueue.h"

namespace kq::producer {

/// The two ends of the way to a camera.
struct Route {
    os::Ipv4 local = 0;
    os::Ipv4 camera = 0;
    int mtu = -1;       ///< of the local adapter; -1 when unknown
    int speedMbps = 0;  ///< likewise; 0 when unknown
    /// The adapter in whose subnet the camera lies; empty when a router is in between. Adapters often share a subnet
    /// (the link-local one, with a camera on each), and the routing table then sends everything through the first.
    std::string link;
    /// That the camera answers commands from: the one of every GigE Vision camera, unless its discovery answer came
    /// from another.
    std::uint16_t controlPort = gev::kControlPort;
};

/// Sends GVCP commands to one camera, one at a time, and repeats them until they are answered. A command that the
/// camera has put off is not sent again, and its whole wait is bounded. Commands take turns in the order in which they
/// were given, so that none waits for more than the commands given before it, each bounded in the same way.
/// Any thread may call anything. A refusal throws the matching code, silence GC_ERR_TIMEOUT, an abort GC_ERR_ABORT.
class ControlChannel {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{200};

    /// How long a caller waits for each attempt, and a descriptor that ends the wait with GC_ERR_ABORT.
    struct Patience {
        std::chrono::milliseconds timeout;
        int abort = -1;
        bool isCleanUp = false;  ///< a close's last word to the camera, which Abort() lets through
    };

    /// Commands that follow each other with no other command between them, as a read-modify-write of a word needs.
    /// It holds the channel's turn for as long as it lives, so it is kept to a few round trips. Belongs to the thread
    /// that began it.
    class Sequence {
    public:
        Sequence(const Sequence&) = delete;
        Sequence& operator=(const Sequence&) = delete;

        std::uint32_t ReadRegister(std::uint32_t address);
        std::optional<std::uint32_t> ReadOptionalRegister(std::uint32_t address);
        void WriteRegister(std::uint32_t address, std::uint32_t value);
        bool WriteOptionalRegister(std::uint32_t address, std::uint32_t value);
        void ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes);
        void WriteMemory(std::uint32_t address, os::ByteView bytes);

    private:
        friend ControlChannel;
        gev::Status WriteWord(std::uint32_t address, std::uint32_t value);
        Sequence(ControlChannel& channel, TurnQueue::Turn turn, Patience patience)
            : m_channel(channel), m_turn(std::move(turn)), m_patience(patience) {}

        ControlChannel& m_channel;
        const TurnQueue::Turn m_turn;
        const Patience m_patience;
    };

    explicit ControlChannel(const Route& route);

    /// Waits for the channel's turn. Fails with GC_ERR_ABORT once Abort() has been called, unless for a clean-up.
    Sequence Begin(Patience patience);
    Sequence Begin() { return Begin({Timeout()}); }

    std::chrono::milliseconds Timeout() const { return m_timeout; }
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    /// While it is set, commands fail at once in place of each sitting out its time-outs.
    void SetUnreachable(bool unreachable) { m_unreachable = unreachable; }
    /// For a close: ends the command under way and those waiting for their turn with GC_ERR_ABORT, and fails later ones
    /// so at once, all but the clean-up writes. Whether the camera carried out a write so ended is not known.
    void Abort();
    /// To be called once the camera has been told to send pending acknowledges, with its pending time-out where it
    /// states one. Until then such an acknowledge is no answer, and cannot hold a caller up.
    void AcceptPending(std::optional<std::uint32_t> cameraTimeoutMs);
    /// When the camera last answered anything.
    os::Deadline LastAnswer() const { return m_lastAnswer; }

    std::uint32_t ReadRegister(std::uint32_t address) { return ReadRegister(address, {Timeout()}); }
    std::uint32_t ReadRegister(std::uint32_t address, Patience patience);
    /// For registers that a camera may lack: nothing when it refuses.
    std::optional<std::uint32_t> ReadOptionalRegister(std::uint32_t address);
    void WriteRegister(std::uint32_t address, std::uint32_t value);
    /// False when the camera refuses.
    bool WriteOptionalRegister(std::uint32_t address, std::uint32_t value);
    /// Sets bits of a register that a camera may lack, and keeps its others, in one turn. False when it refuses.
    bool SetOptionalBits(std::uint32_t address, std::uint32_t bits);
    /// A clean-up write of a close, after the command under way: within one attempt's time-out in all, in which it is
    /// sent several times, so that neither a lost datagram nor a silent camera costs more. Once one has gone unanswered
    /// after Abort(), the camera counts as unreachable. False when the camera refuses or does not answer.
    bool WriteOnClose(std::uint32_t address, std::uint32_t value);

    /// One command each: whole words, at most gev::kLargestMemoryTransfer bytes.
    void ReadMemory(std::uint32_t address, std::span<std::uint8_t> bytes);
    void WriteMemory(std::uint32_t address, os::ByteView bytes);

    /// Is not answered, and does not wait for a command that is under way.
    void RequestResend(const gev::ResendRequest& request);

private:
    struct Answer {
        gev::Status status = gev::Status::Success;
        gev::Bytes payload;
    };

    /// Within the caller's turn. `answerSize` is the least payload of a successful answer.
    Answer Transact(gev::Opcode opcode, os::ByteView payload, std::size_t answerSize, Patience patience);
    std::optional<Answer> AwaitAnswer(const gev::Command& command, std::size_t answerSize, Patience patience);
    bool IsAborted(const Patience& patience) const;
    std::uint16_t NewRequestId();

    const os::UdpSocket m_socket;
    const os::Endpoint m_camera;
    TurnQueue m_turns;  // a turn is held across a command's whole round trip; closed by Abort()
    const os::WakeSignal m_aborted;
    CameraSender m_answerer;  // belongs to the command whose turn it is
    std::atomic<std::uint32_t> m_requests = 0;
    std::atomic<std::chrono::milliseconds> m_timeout = kDefaultTimeout;
    std::atomic<os::Deadline> m_lastAnswer;
    std::atomic<bool> m_unreachable = false;
    std::atomic<std::chrono::milliseconds> m_longestPending{};  // how long an answer may be put off; 0: not at all
};

}  // namespace kq::producer
