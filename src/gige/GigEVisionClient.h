#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/LogMsgWriter.h"
#include "foundation/Network.h"

/// The little of the GigE Vision control protocol that the driver speaks itself. Numbers are in host byte order.
namespace kq::GigEVision {

struct BroadcastTarget {
    std::string localAddress;  ///< may be empty
    std::span<const uint8_t> payload;
    uint32_t destination = 0;
};

struct BroadcastReply {
    std::vector<uint8_t> packet;
    os::Endpoint sender;
};

struct DiscoveryAck {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t length = 0;
    uint16_t ackId = 0;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint32_t deviceMode = 0;
    uint64_t mac = 0;
    uint32_t ipConfigurationOptions = 0;
    uint32_t currentIPConfiguration = 0;
    uint32_t currentIP = 0;  ///< where the acknowledge came from, whatever the camera says
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    std::string manufacturerName;
    std::string modelName;
    std::string deviceVersion;
    std::string manufacturerInfo;
    std::string serialNumber;
    std::string userDefinedName;
};

/// Finds cameras by broadcast, without the producer. Calls from several threads run one after the other.
class GigEVisionClient {
public:
    explicit GigEVisionClient(const LogMsgWriter& logger) : m_logger(logger) {}

    /// Asks the subnet of an adapter's address, takes the whole time-out, and answers each camera once.
    /// Throws EGigEInvalidInputData for an empty text.
    std::vector<DiscoveryAck> DiscoverDevices(uint32_t timeout_ms, const std::string& ipAddress,
                                              const std::string& netmask, bool alsoLimitedBroadcast);
    /// Sends one command to each target and, when the flags ask for acknowledges, collects those of the time-out.
    std::vector<BroadcastReply> Broadcast(std::span<const BroadcastTarget> targets, size_t ackSize, uint16_t command,
                                          uint32_t timeout_ms, uint8_t flags);

private:
    struct SentCommand {
        CSocket socket;
        uint16_t requestId;
    };

    SentCommand Send(const BroadcastTarget& target, uint16_t command, uint8_t flags);
    bool IsAcknowledge(std::span<const uint8_t> packet, size_t ackSize, uint16_t command, uint16_t requestId) const;

    const LogMsgWriter& m_logger;
    std::mutex m_lock;  // guards m_nextRequestId
    uint16_t m_nextRequestId = 1;
};

/// Clears the packet and writes its header. False when it is too short for that; throws EGigEPacketTooLarge.
bool PrepareGVCPHeader(uint16_t command, const LogMsgWriter& logger, uint8_t flags, uint16_t requestId,
                       std::span<uint8_t> packet);

/// In bytes, of the register or reserved block at that address.
uint16_t GetBootstrapRegisterLength(uint32_t address);

}  // namespace kq::GigEVision
