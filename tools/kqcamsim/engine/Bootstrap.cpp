/*
 * Sets up the standard registers of a camera in a register file, with the values they hold at
 * power-up. `DefineBootstrap` adds the identity texts first, then the words that exist once per
 * device, and last the words that exist once per stream channel. Two helpers do the work, and both
 * define a register before they fill it, because filling goes by the register's name. The values
 * come from the configuration or from constants, and the identity must have been completed
 * beforehand.
 */
#include "kqcamsim/engine/Bootstrap.h"

namespace kq::sim {
namespace {

namespace At = gev::Bootstrap;
using enum Access;
using gev::StreamRegister;

constexpr std::uint32_t kProtocolVersion = 0x0001'0002;
constexpr std::uint32_t kBigEndianUtf8Transmitter = 0x8000'0001;
constexpr std::uint32_t kIpConfiguration = gev::IpConfigurationBit::LinkLocal | gev::IpConfigurationBit::Dhcp;
// Only an upper bound for the start: a camera whose largest packet is smaller starts with that
// size instead.
constexpr std::uint32_t kInitialPacketSize = 1500;

struct Row {
    const char* name;
    std::uint32_t address;
    Access access;
    // Rows that give no value start at 0. For the message port, that means that
    // `ControlServer::TendEvents` sends no events until a program has written a port.
    std::uint32_t value = 0;
};

// `count` applies to every row of the table. The copies of one register lie a stream register
// stride apart, so with two channels the second `GevSCDA` is one stride after the first. With a
// count of 1 the stride plays no part.
void DefineWords(RegisterFile& registers, std::initializer_list<Row> rows, std::uint32_t count = 1) {
    for (const Row& row : rows) {
        registers.Define({.name = row.name,
                          .address = row.address,
                          .access = row.access,
                          .count = count,
                          .stride = gev::kStreamRegisterStride});
        registers.Fill(row.name, row.value);
    }
}

// An identity field that is still unset makes `value()` throw `std::bad_optional_access`.
// `userName` is a plain string and needs no such completion. It also backs the only text here that
// a program may write.
void DefineTexts(RegisterFile& registers, const Identity& identity) {
    const auto define = [&](const char* name, std::uint32_t address, std::uint32_t size, const std::string& text,
                            Access access = ReadOnly) {
        // The size is that of the whole field as the standard lays it out, not the length of the
        // text, so a longer name can be written later without moving anything.
        registers.Define({.name = name, .address = address, .size = size, .access = access});
        registers.SetText(name, text);
    };
    define("DeviceVendorName", At::ManufacturerName, gev::kNameSize, identity.manufacturer.value());
    define("DeviceModelName", At::ModelName, gev::kNameSize, identity.modelName.value());
    define("DeviceVersion", At::DeviceVersion, gev::kNameSize, identity.version.value());
    define("DeviceManufacturerInfo", At::ManufacturerInfo, gev::kManufacturerInfoSize,
           identity.manufacturerInfo.value());
    define("DeviceID", At::SerialNumber, gev::kShortNameSize, identity.serial.value());
    define("DeviceUserID", At::UserDefinedName, gev::kShortNameSize, identity.userName, ReadWrite);
    define("GevFirstURL", At::FirstUrl, gev::kUrlSize, "");
    define("GevSecondURL", At::SecondUrl, gev::kUrlSize, "");
}

}  // namespace

void DefineBootstrap(RegisterFile& registers, const CameraConfig& config, std::uint32_t streamChannels) {
    // The address is a number whose low 48 bits count. It is split over two registers further
    // down: 0x001122334455 puts 0x0011 into the high word, and the cast leaves 0x22334455 for the
    // low one.
    const os::MacAddress mac = config.identity.mac.value();
    // Either kind of event is enough for the camera to announce its one message channel.
    const bool hasEvents = (config.capabilities & (gev::CapabilityBit::Event | gev::CapabilityBit::EventData)) != 0;
    // Gives the address in channel 0; the further channels follow from the stride in
    // `DefineWords`.
    const auto stream = [](StreamRegister which) { return gev::AddressOf(which, 0); };
    DefineTexts(registers, config.identity);
    // clang-format off
    DefineWords(registers, {
        {"GevVersion",                     At::Version,                  ReadOnly, kProtocolVersion},
        {"GevDeviceMode",                  At::DeviceMode,               ReadOnly, kBigEndianUtf8Transmitter},
        {"GevMACAddressHigh",              At::MacHigh,                  ReadOnly, static_cast<std::uint32_t>(mac >> 32)},
        {"GevMACAddressLow",               At::MacLow,                   ReadOnly, static_cast<std::uint32_t>(mac)},
        {"GevSupportedIPConfiguration",    At::SupportedIpConfiguration, ReadOnly, kIpConfiguration},
        {"GevCurrentIPConfiguration",      At::CurrentIpConfiguration,   ReadOnly, kIpConfiguration},
        {"GevCurrentIPAddress",            At::CurrentAddress,           ReadOnly, config.address},
        {"GevCurrentSubnetMask",           At::CurrentMask,              ReadOnly, os::kLoopbackMask},
        {"GevCurrentDefaultGateway",       At::CurrentGateway,           ReadOnly},
        {"GevNumberOfInterfaces",          At::InterfaceCount,           ReadOnly, 1},
        {"GevMessageChannelCount",         At::MessageChannelCount,      ReadOnly, hasEvents ? 1U : 0U},
        {"GevStreamChannelCount",          At::StreamChannelCount,       ReadOnly, streamChannels},
        {"GevStreamCapability",            At::StreamCapability,         ReadOnly, gev::StreamCapabilityBit::SourcePorts},
        {"GevMessageCapability",           At::MessageCapability,        ReadOnly},
        {"GevCapability",                  At::Capability,               ReadOnly, config.capabilities},
        {"GevHeartbeatTimeout",            At::HeartbeatTimeout,         ReadWrite, config.heartbeatTimeoutMs},
        {"GevTimestampTickFrequencyHigh",  At::TickFrequencyHigh,        ReadOnly},
        {"GevTimestampTickFrequencyLow",   At::TickFrequencyLow,         ReadOnly, kTicksPerSecond},
        {"GevTimestampControl",            At::TimestampControl,         ReadWrite},
        {"GevTimestampValueHigh",          At::TimestampHigh,            ReadOnly},
        {"GevTimestampValueLow",           At::TimestampLow,             ReadOnly},
        {"GevGVCPConfiguration",           At::Configuration,            ReadWrite},
        {"GevGVCPPendingTimeout",          At::PendingTimeout,           ReadOnly},
        {"GevPrimaryApplicationSwitchoverKey", At::SwitchoverKey,        ReadWrite},
        {"GevCCP",                         At::Privilege,                ReadWrite},
        {"GevPrimaryApplicationSocket",    At::PrimaryPort,              ReadOnly},
        {"GevPrimaryApplicationIPAddress", At::PrimaryAddress,           ReadOnly},
        {"GevMCPHostPort",                 At::MessagePort,              ReadWrite},
        {"GevMCDA",                        At::MessageAddress,           ReadWrite},
        {"GevMCTT",                        At::MessageTimeout,           ReadWrite},
        {"GevMCRC",                        At::MessageRetries,           ReadWrite},
    });
    // This table is defined once per stream channel, unlike the one above. The packet size starts
    // at the smaller of two limits: 1500 where the largest packet is 9000, but 576 where the
    // largest is 576.
    DefineWords(registers, {
        {"GevSCPHostPort",    stream(StreamRegister::Port),          ReadWrite},
        {"GevSCPSPacketSize", stream(StreamRegister::PacketSize),    ReadWrite, std::min(kInitialPacketSize, config.largestPacket)},
        {"GevSCPD",           stream(StreamRegister::PacketDelay),   ReadWrite},
        {"GevSCDA",           stream(StreamRegister::Destination),   ReadWrite},
        {"GevSCSP",           stream(StreamRegister::SourcePort),    ReadOnly},
        {"GevSCC",            stream(StreamRegister::Capability),    ReadOnly, config.extendedChunks ? gev::kExtendedChunksBit : 0},
        {"GevSCCFG",          stream(StreamRegister::Configuration), ReadWrite},
    }, streamChannels);
    // clang-format on
}

}  // namespace kq::sim
