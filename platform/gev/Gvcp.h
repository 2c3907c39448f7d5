#pragma once

// The packets of GVCP, the GigE Vision control protocol. A parser answers nothing for bytes that are not such a packet.

#include <optional>
#include <string>
#include <vector>

#include "os/ByteCursor.h"
#include "os/NetworkAddress.h"
#include "os/UdpSocket.h"

namespace kq::gev {

using Bytes = std::vector<std::uint8_t>;
using os::ByteView;

constexpr std::endian kWireOrder = std::endian::big;
constexpr std::uint16_t kControlPort = 3956;
constexpr std::size_t kControlHeaderSize = 8;
constexpr std::size_t kLargestControlPacket = 548;
constexpr std::size_t kLargestMemoryTransfer = 536;
constexpr std::size_t kWordSize = 4;

constexpr std::uint64_t RoundUpToWord(std::uint64_t size) {
    return (size + kWordSize - 1) / kWordSize * kWordSize;
}

enum class Opcode : std::uint16_t {
    Discovery = 0x0002,
    PacketResend = 0x0040,
    ReadRegister = 0x0080,
    WriteRegister = 0x0082,
    ReadMemory = 0x0084,
    WriteMemory = 0x0086,
    Pending = 0x0088,  ///< exists only as an acknowledge
    Event = 0x00C0,
    EventData = 0x00C2,
};

/// Shared by acknowledges and stream packets.
enum class Status : std::uint16_t {
    Success = 0x0000,
    PacketResend = 0x0100,
    NotImplemented = 0x8001,
    InvalidParameter = 0x8002,
    InvalidAddress = 0x8003,
    WriteProtect = 0x8004,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,
    PacketUnavailable = 0x800C,
    InvalidHeader = 0x800E,
    PacketNotYetAvailable = 0x8010,
    PacketTemporarilyUnavailable = 0x8014,
    Error = 0x8FFF,
};

constexpr bool IsError(Status status) {
    return (static_cast<std::uint16_t>(status) & 0x8000) != 0;
}

namespace CommandFlag {
enum : std::uint8_t { WantsAcknowledge = 0x01, ExtendedIds = 0x10 };
}

/// Request ids and 16-bit block ids count from 1 and skip 0 when they wrap.
constexpr std::uint16_t NextId(std::uint16_t id) {
    return id == 0xFFFF ? 1 : id + 1;
}

struct Command {
    Opcode opcode{};
    std::uint8_t flags = CommandFlag::WantsAcknowledge;
    std::uint16_t id = 0;
    ByteView payload;
};
Bytes Encode(const Command& command);
std::optional<Command> ParseCommand(ByteView packet);

struct Acknowledge {
    Status status = Status::Success;
    Opcode answers{};
    std::uint16_t id = 0;
    ByteView payload;
};
Bytes Encode(const Acknowledge& acknowledge);
std::optional<Acknowledge> ParseAcknowledge(ByteView packet);

/// A payload that consists of whole words.
Bytes EncodeWords(std::initializer_list<std::uint32_t> words);

/// The payload of a discovery acknowledge, which is a copy of the first bootstrap registers.
struct DeviceIdentity {
    os::MacAddress mac = 0;
    std::uint32_t supportedIpConfiguration = 0;
    std::uint32_t currentIpConfiguration = 0;
    os::Ipv4 address = 0;
    os::Ipv4 mask = 0;
    os::Ipv4 gateway = 0;
    std::string manufacturer;
    std::string model;
    std::string version;
    std::string manufacturerInfo;
    std::string serial;
    std::string userName;
};
constexpr std::size_t kIdentitySize = 248;
std::optional<DeviceIdentity> ParseIdentity(ByteView payload);

/// More cameras than share one network in practice: every camera on it answers a broadcast at once.
constexpr std::size_t kMostCamerasOnANetwork = 1024;

/// Lets a socket that waits for the answers of every camera on a network hold them all until they are read, when each
/// camera answers `answersPerCamera` times (once for each broadcast sent from the socket). Answers how many fit.
inline std::size_t HoldAnswersOfEveryCamera(const os::UdpSocket& socket, std::size_t answersPerCamera) {
    return socket.HoldSmallDatagrams(kMostCamerasOnANetwork * answersPerCamera);
}

/// Asks for the packets `first` to `last` of a block again.
struct ResendRequest {
    std::uint16_t channel = 0;
    std::uint64_t block = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool extendedIds = false;
};
Bytes Encode(const ResendRequest& request, std::uint16_t id);
std::optional<ResendRequest> ParseResendRequest(const Command& command);

struct DeviceEvent {
    static constexpr std::uint16_t kNoChannel = 0xFFFF;

    std::uint16_t id = 0;
    std::uint16_t channel = kNoChannel;
    std::uint16_t block = 0;
    std::uint64_t timestamp = 0;
    Bytes data;  ///< with data the event travels as Opcode::EventData
};
Bytes Encode(const DeviceEvent& event, std::uint16_t id);
/// The first event of an event message.
std::optional<DeviceEvent> ParseEvent(ByteView packet);

}  // namespace kq::gev
