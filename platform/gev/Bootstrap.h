#pragma once

// The registers that every GigE Vision device has, and their bits. All are big-endian words unless a size is given.

#include <cstddef>
#include <cstdint>

namespace kq::gev {

namespace Bootstrap {
enum : std::uint32_t {
    Version = 0x0000,
    DeviceMode = 0x0004,
    MacHigh = 0x0008,
    MacLow = 0x000C,
    SupportedIpConfiguration = 0x0010,
    CurrentIpConfiguration = 0x0014,
    CurrentAddress = 0x0024,
    CurrentMask = 0x0034,
    CurrentGateway = 0x0044,
    ManufacturerName = 0x0048,
    ModelName = 0x0068,
    DeviceVersion = 0x0088,
    ManufacturerInfo = 0x00A8,
    SerialNumber = 0x00D8,
    UserDefinedName = 0x00E8,
    FirstUrl = 0x0200,
    SecondUrl = 0x0400,
    InterfaceCount = 0x0600,
    PersistentAddress = 0x064C,
    PersistentMask = 0x065C,
    PersistentGateway = 0x066C,
    MessageChannelCount = 0x0900,
    StreamChannelCount = 0x0904,
    StreamCapability = 0x092C,
    MessageCapability = 0x0930,
    Capability = 0x0934,
    HeartbeatTimeout = 0x0938,
    TickFrequencyHigh = 0x093C,
    TickFrequencyLow = 0x0940,
    TimestampControl = 0x0944,
    TimestampHigh = 0x0948,
    TimestampLow = 0x094C,
    Configuration = 0x0954,
    PendingTimeout = 0x0958,
    SwitchoverKey = 0x095C,
    Privilege = 0x0A00,
    PrimaryPort = 0x0A04,
    PrimaryAddress = 0x0A14,
    MessagePort = 0x0B00,
    MessageAddress = 0x0B10,
    MessageTimeout = 0x0B14,
    MessageRetries = 0x0B18,
    End = 0xA000,  ///< the manufacturer's own registers begin here
};
}  // namespace Bootstrap

constexpr std::size_t kNameSize = 32;  ///< manufacturer, model and device version
constexpr std::size_t kManufacturerInfoSize = 48;
constexpr std::size_t kShortNameSize = 16;  ///< serial number and user-defined name
constexpr std::size_t kUrlSize = 512;

/// The registers of stream channel 0.
enum class StreamRegister : std::uint32_t {
    Port = 0x0D00,
    PacketSize = 0x0D04,
    PacketDelay = 0x0D08,
    Destination = 0x0D18,
    SourcePort = 0x0D1C,
    Capability = 0x0D20,
    Configuration = 0x0D24,
};
constexpr std::uint32_t kStreamRegisterStride = 0x40;
constexpr std::uint32_t kMostStreamChannels = 512;

constexpr std::uint32_t AddressOf(StreamRegister which, std::uint32_t channel) {
    return static_cast<std::uint32_t>(which) + channel * kStreamRegisterStride;
}

namespace CapabilityBit {
enum : std::uint32_t {
    Concatenation = 1U << 0,
    WriteMemory = 1U << 1,
    PacketResend = 1U << 2,
    Event = 1U << 3,
    EventData = 1U << 4,
    PendingAcknowledge = 1U << 5,
    Switchover = 1U << 21,
    ExtendedStatus = 1U << 22,
    TestPackets = 1U << 25,
    PrimaryApplication = 1U << 27,
    HeartbeatDisable = 1U << 29,
    SerialNumber = 1U << 30,
    UserDefinedName = 1U << 31,
};
}  // namespace CapabilityBit

namespace DeviceModeBit {
enum : std::uint32_t { BigEndian = 1U << 31 };  ///< the device keeps its registers big-endian
}

namespace ConfigurationBit {
enum : std::uint32_t { HeartbeatDisable = 1U << 0, PendingAcknowledge = 1U << 1, ExtendedStatus = 1U << 2 };
}

namespace PrivilegeBit {
enum : std::uint32_t { Exclusive = 1U << 0, Control = 1U << 1, SwitchoverEnable = 1U << 2, Held = Exclusive | Control };
}
/// The switchover key lies in the upper half of the privilege register.
constexpr int kSwitchoverKeyShift = 16;

namespace IpConfigurationBit {
enum : std::uint32_t { Persistent = 1U << 0, Dhcp = 1U << 1, LinkLocal = 1U << 2 };
}

namespace PacketSizeBit {
enum : std::uint32_t { SizeMask = 0xFFFF, DoNotFragment = 1U << 30, FireTestPacket = 1U << 31 };
}

namespace TimestampControlBit {
enum : std::uint32_t { Reset = 1U << 0, Latch = 1U << 1 };
}

namespace StreamCapabilityBit {
enum : std::uint32_t { SourcePorts = 1U << 31 };  ///< each stream channel tells the port that it sends from
}

/// In a stream channel's capability and configuration registers.
constexpr std::uint32_t kExtendedChunksBit = 1;

}  // namespace kq::gev
