#include "gige/GigEVisionClient.h"

#include <algorithm>
#include <array>

#include "foundation/Errors.h"
#include "gev/Gvcp.h"

namespace kq::GigEVision {
namespace {

constexpr const char* kBroadcast = "kq::GigEVision::GigEVisionClient::Broadcast";
constexpr uint8_t kCommandKey = 0x42;
constexpr uint8_t kAllowBroadcastAcknowledge = 0x10;

struct RegisterBlocks {
    uint16_t length;
    std::initializer_list<uint32_t> addresses;
};

const RegisterBlocks kLongRegisters[] = {
    {8, {0x9808}},
    {12, {0x0018, 0x0028, 0x0038, 0x0650, 0x0660, 0x0674, 0x0690, 0x06A0, 0x06B0, 0x06C0, 0x06D0,
          0x06E0, 0x06F4, 0x0710, 0x0720, 0x0730, 0x0740, 0x0750, 0x0760, 0x0774, 0x0790, 0x07A0,
          0x07B0, 0x07C0, 0x07D0, 0x07E0, 0x0A08, 0x0B04, 0x0D0C, 0x0D4C, 0x8CCC}},
    {16, {0x00D8, 0x00E8, 0x0D30, 0x0D70}},
    {24, {0x0914}},
    {32, {0x0048, 0x0068, 0x0088}},
    {48, {0x00A8}},
    {72, {0x0604}},
    {136, {0x0974}},
    {232, {0x0A18}},
    {264, {0x00F8}},
    {268, {0x07F4}},
    {480, {0x0B20}},
    {512, {0x0200, 0x0400}},
    {784, {0x8CF0}},
    {1536, {0x9200}},
    {2008, {0x9818}},
};

/// The reply has the size of a discovery acknowledge.
DiscoveryAck ParseDiscoveryAck(const BroadcastReply& reply) {
    os::ByteReader reader(reply.packet, gev::kWireOrder);
    gev::DeviceIdentity camera = *gev::ParseIdentity(std::span(reply.packet).subspan(gev::kControlHeaderSize));
    return {.status = reader.U16(),
            .answer = reader.U16(),
            .length = reader.U16(),
            .ackId = reader.U16(),
            .versionMajor = reader.U16(),
            .versionMinor = reader.U16(),
            .deviceMode = reader.U32(),
            .mac = camera.mac,
            .ipConfigurationOptions = camera.supportedIpConfiguration,
            .currentIPConfiguration = camera.currentIpConfiguration,
            .currentIP = reply.sender.address,
            .subnetMask = camera.mask,
            .defaultGateway = camera.gateway,
            .manufacturerName = std::move(camera.manufacturer),
            .modelName = std::move(camera.model),
            .deviceVersion = std::move(camera.version),
            .manufacturerInfo = std::move(camera.manufacturerInfo),
            .serialNumber = std::move(camera.serial),
            .userDefinedName = std::move(camera.userName)};
}

}  // namespace

bool PrepareGVCPHeader(uint16_t command, const LogMsgWriter& logger, uint8_t flags, uint16_t requestId,
                       std::span<uint8_t> packet) {
    constexpr const char* kFunction = "kq::GigEVision::PrepareGVCPHeader";
    if (packet.size() > gev::kLargestControlPacket) {
        logger.logError("%s: ERROR: Too much data. Allowed: %zu, given: %zu\n", kFunction, gev::kLargestControlPacket,
                        packet.size());
        throw EGigEPacketTooLarge();
    }
    if (packet.size() < gev::kControlHeaderSize) {
        logger.logError("%s: ERROR: Not enough data. Given: %zu, need at least(for header %zu)\n", kFunction,
                        packet.size(), gev::kControlHeaderSize);
        return false;
    }
    const auto payloadSize = static_cast<uint16_t>(packet.size() - gev::kControlHeaderSize);
    os::ByteWriter writer(packet, gev::kWireOrder);
    writer.U8(kCommandKey).U8(flags).U16(command).U16(payloadSize).U16(requestId).Zeros(payloadSize);
    return true;
}

uint16_t GetBootstrapRegisterLength(uint32_t address) {
    for (const auto& [length, addresses] : kLongRegisters) {
        if (std::ranges::count(addresses, address) != 0) {
            return length;
        }
    }
    return gev::kWordSize;
}

GigEVisionClient::SentCommand GigEVisionClient::Send(const BroadcastTarget& target, uint16_t command, uint8_t flags) {
    SentCommand sent{.requestId = m_nextRequestId};
    if (!target.localAddress.empty() && !sent.socket.Bind({ParseIPv4(target.localAddress), 0})) {
        m_logger.logError("%s: ERROR during call to bind %d.\n", kBroadcast, GetLastSocketError());
    }
    if (!sent.socket.AllowBroadcast()) {
        m_logger.logError("%s(%d): ERROR during call to setsockopt %d.\n", kBroadcast, __LINE__, GetLastSocketError());
    }
    std::vector<uint8_t> packet(gev::kControlHeaderSize + target.payload.size());
    PrepareGVCPHeader(command, m_logger, flags, sent.requestId, packet);
    std::ranges::copy(target.payload, packet.begin() + gev::kControlHeaderSize);
    gev::HoldAnswersOfEveryCamera(sent.socket, 1);
    sent.socket.SendTo(packet, {target.destination, gev::kControlPort});
    m_nextRequestId = gev::NextId(m_nextRequestId);
    return sent;
}

bool GigEVisionClient::IsAcknowledge(std::span<const uint8_t> packet, size_t ackSize, uint16_t command,
                                     uint16_t requestId) const {
    os::ByteReader reader(packet, gev::kWireOrder);
    reader.Skip(sizeof(DiscoveryAck::status));
    const int answer = reader.U16();
    reader.Skip(sizeof(DiscoveryAck::length));
    const int ackId = reader.U16();
    if (packet.size() != ackSize) {
        m_logger.logError("%s: Wrong message size. Got: %zu bytes, expected: %zu. Skipping response\n", kBroadcast,
                          packet.size(), ackSize);
    } else if (ackId != requestId) {
        m_logger.logError("%s: Wrong ack_id. Got: %d, expected: %d. Skipping response\n", kBroadcast, ackId, requestId);
    } else if (answer != command + 1) {
        m_logger.logError("%s: Wrong response. Got: %d, expected: %d. Skipping response\n", kBroadcast, answer,
                          command + 1);
    } else {
        return true;
    }
    return false;
}

std::vector<BroadcastReply> GigEVisionClient::Broadcast(std::span<const BroadcastTarget> targets, size_t ackSize,
                                                        uint16_t command, uint32_t timeout_ms, uint8_t flags) {
    const std::lock_guard lock(m_lock);
    std::vector<SentCommand> commands;
    for (const BroadcastTarget& target : targets) {
        try {
            commands.push_back(Send(target, command, flags));
        } catch (const std::system_error&) {  // no socket to be had
            LogCurrentException(m_logger, kBroadcast);
        }
    }
    std::vector<BroadcastReply> replies;
    if ((flags & gev::CommandFlag::WantsAcknowledge) == 0) {
        return replies;
    }
    // Answers are read as they come, so that none is dropped for a full buffer while the time-out lasts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<int> sockets;
    for (const SentCommand& sent : commands) {
        sockets.push_back(sent.socket.Get());
    }
    std::array<uint8_t, gev::kLargestControlPacket> space{};
    do {
        for (const SentCommand& sent : commands) {
            // A flood of datagrams must not hold the caller past the time-out.
            for (size_t count = 0; count < gev::kMostCamerasOnANetwork; ++count) {
                const auto datagram = sent.socket.Receive(space);
                if (!datagram) {
                    break;
                }
                if (IsAcknowledge(datagram->bytes, ackSize, command, sent.requestId)) {
                    replies.push_back({{datagram->bytes.begin(), datagram->bytes.end()}, datagram->sender});
                }
            }
        }
    } while (std::chrono::steady_clock::now() < deadline && os::WaitReadable(sockets, deadline));
    return replies;
}

std::vector<DiscoveryAck> GigEVisionClient::DiscoverDevices(uint32_t timeout_ms, const std::string& ipAddress,
                                                            const std::string& netmask, bool alsoLimitedBroadcast) {
    if (ipAddress.empty() || netmask.empty()) {
        throw EGigEInvalidInputData("Either the IP or netmask needed for this call is empty");
    }
    std::vector<BroadcastTarget> targets = {{ipAddress, {}, ParseIPv4(ipAddress) | ~ParseIPv4(netmask)}};
    if (alsoLimitedBroadcast) {
        targets.push_back({ipAddress, {}, os::kLimitedBroadcast});
    }
    std::vector<DiscoveryAck> cameras;
    for (const BroadcastReply& reply :
         Broadcast(targets, gev::kControlHeaderSize + gev::kIdentitySize, static_cast<uint16_t>(gev::Opcode::Discovery),
                   timeout_ms, gev::CommandFlag::WantsAcknowledge | kAllowBroadcastAcknowledge)) {
        if (DiscoveryAck camera = ParseDiscoveryAck(reply);
            std::ranges::count(cameras, camera.mac, &DiscoveryAck::mac) == 0) {
            cameras.push_back(std::move(camera));
        }
    }
    return cameras;
}

}  // namespace kq::GigEVision
