#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "gev/Bootstrap.h"
#include "gev/Gvcp.h"

namespace kq::sim {

using gev::Bytes;
using Clock = std::chrono::steady_clock;

/// Who a camera says it is. What is left unset comes from its model.
struct Identity {
    std::optional<std::string> serial;
    std::optional<os::MacAddress> mac;  ///< by default in the model's range, and the same for the same serial number
    std::optional<std::string> manufacturer;
    std::optional<std::string> modelName;
    std::optional<std::string> version;
    std::optional<std::string> manufacturerInfo;
    std::string userName;
};

constexpr std::uint32_t kAllCapabilities =
    gev::CapabilityBit::Concatenation | gev::CapabilityBit::WriteMemory | gev::CapabilityBit::PacketResend |
    gev::CapabilityBit::Event | gev::CapabilityBit::EventData | gev::CapabilityBit::PendingAcknowledge |
    gev::CapabilityBit::Switchover | gev::CapabilityBit::ExtendedStatus | gev::CapabilityBit::TestPackets |
    gev::CapabilityBit::PrimaryApplication | gev::CapabilityBit::HeartbeatDisable | gev::CapabilityBit::SerialNumber |
    gev::CapabilityBit::UserDefinedName;

struct CameraConfig {
    std::string model = "generic";
    Identity identity;
    os::Ipv4 address = 0;  ///< in 127.0.0.0/8; 0 takes the first free one from 127.0.0.2

    std::uint32_t width = 640;  ///< of the sensor
    std::uint32_t height = 480;
    std::string format = "BayerRG8";  ///< the one that it starts in
    double fps = 30;
    std::uint16_t linePadding = 0;

    std::uint32_t capabilities = kAllCapabilities;  ///< what is not offered does not work either
    bool extendedChunks = false;                    ///< offers the payload type whose leader describes the image
    std::uint32_t heartbeatTimeoutMs = 3000;
    std::uint32_t largestPacket = 9000;
    std::uint16_t firstBlockId = 1;
    bool restartsBlockIds = false;  ///< counts from `firstBlockId` again at every start of the acquisition
    bool joinsPackets = true;       ///< a fast stream reaches the receiver as from an adapter that joins datagrams

    bool zipDescription = false;
    std::string extraFeatures;  ///< a description fragment that is applied after the model's own
    /// Changes the finished description file, zipped or not, and its name; for broken and hostile ones.
    std::function<void(std::string& name, Bytes& content)> editDescription;
};

/// What goes wrong. The functions are called on the camera's threads, and must not call the camera.
struct Faults {
    double loss = 0;         ///< the share of stream packets that is lost at random, resent ones included
    double reordering = 0;   ///< the share that changes places with a later one
    double duplication = 0;  ///< the share that is sent twice
    /// Each stream packet, resent ones included, is held back for a random time between these two, so that packets
    /// overtake each other as on a jittery switch.
    std::chrono::microseconds shortestDelay{0};
    std::chrono::microseconds longestDelay{0};
    /// Sees each stream packet and may change it; an emptied packet is lost.
    std::function<void(Bytes& packet)> editStreamPacket;
    /// The same for each acknowledge. The command has been carried out all the same.
    std::function<void(Bytes& packet)> editAcknowledge;
    /// Is shown each acknowledge, as it is to be sent, and where it goes: for a program that answers ahead of the
    /// camera.
    std::function<void(const Bytes& packet, os::Endpoint receiver)> overhearAcknowledge;
    /// Is shown each command that the camera takes, before it carries it out, and who sent it.
    std::function<void(const gev::Command& command, os::Endpoint sender)> overhearCommand;
    std::uint32_t pathMtu = 0xFFFF;              ///< larger stream packets are lost on the way
    std::chrono::milliseconds writeDuration{0};  ///< a write takes this long, and says so in a pending acknowledge
    bool silent = false;                         ///< a pulled cable: nothing is heard and nothing is sent
    /// Answers every command but a discovery with a pending acknowledge of this time, and then neither carries it out
    /// nor answers it; 0 answers as usual.
    std::chrono::milliseconds putOff{0};
};

/// One write that a camera accepted.
struct RegisterWrite {
    std::uint32_t address = 0;
    std::string name;         ///< of the feature
    std::uint32_t index = 0;  ///< the value of the feature's selector
    Bytes bytes;

    std::int64_t Integer() const;
    double Float() const;
};

struct Counters {
    std::uint64_t framesSent = 0;
    std::uint64_t packetsLost = 0;
    std::uint64_t resendRequests = 0;
    std::uint64_t packetsResent = 0;
    std::uint64_t eventsAcknowledged = 0;
    std::uint64_t broadcastDiscoveries = 0;  ///< heard at a broadcast address, each copy once
    std::uint64_t unicastDiscoveries = 0;    ///< sent to the camera's own address
};

}  // namespace kq::sim
