#include "producer/DeviceInfo.h"

#include "gev/Bootstrap.h"

namespace kq::producer {
namespace {

namespace Bootstrap = gev::Bootstrap;
namespace IpBit = gev::IpConfigurationBit;

/// A consumer logs what concerns our devices under this name.
constexpr char kLogWriterName[] = "kqRedHERON";

/// Unique and lasting, since a consumer that cannot ask for the serial number tells cameras apart by it.
std::string DisplayName(const gev::DeviceIdentity& identity) {
    return identity.model + ' ' + (identity.serial.empty() ? os::FormatMac(identity.mac) : identity.serial);
}

Info AddressText(os::Ipv4 address) {
    return Info::Text(os::FormatIpv4(address));
}

Info InfoFromRegisters(DEVICE_INFO_CMD command, const RegisterReader& read) {
    const auto required = [](auto told) {
        if (!told) {
            throw Error(GC_ERR_NOT_AVAILABLE, "the camera does not tell this");
        }
        return *told;
    };
    const auto offers = [&](std::uint32_t bit) {
        return Info::Bool((read(Bootstrap::Capability).value_or(0) & bit) != 0);
    };
    const auto value = [&](std::uint32_t address) { return required(read(address)); };
    switch (command) {
    case DEVICE_INFO_SUPPORTS_USER_DEFINED_NAME:
        return offers(gev::CapabilityBit::UserDefinedName);
    case DEVICE_INFO_PRIMARY_APP_SWITCHOVER_SUPPORTED:
        return offers(gev::CapabilityBit::Switchover);
    case DEVICE_INFO_PERSISTENT_IP_STRING:
        return AddressText(value(Bootstrap::PersistentAddress));
    case DEVICE_INFO_PERSISTENT_NETMASK_STRING:
        return AddressText(value(Bootstrap::PersistentMask));
    case DEVICE_INFO_PERSISTENT_DEFAULT_GATEWAY_STRING:
        return AddressText(value(Bootstrap::PersistentGateway));
    case DEVICE_INFO_INTERFACE_COUNT:
        return Info::UInt32(value(Bootstrap::InterfaceCount));
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
    case DEVICE_INFO_TIMESTAMP_TICK_FREQUENCY:
        return Info::UInt64(required(TickFrequency(read)));
    default:
        ThrowUnknownCommand(command);
    }
}

}  // namespace

std::optional<std::uint64_t> TickFrequency(const RegisterReader& read) {
    const auto high = read(Bootstrap::TickFrequencyHigh);
    const auto low = read(Bootstrap::TickFrequencyLow);
    if (!high || !low) {
        return std::nullopt;
    }
    return std::uint64_t{*high} << 32 | *low;
}

Info DeviceInfo(const DeviceRecord& record, const AccessRequest& access, DEVICE_INFO_CMD command,
                const RegisterReader& read) {
    const gev::DeviceIdentity& identity = record.identity;
    const auto supports = [&](std::uint32_t bit) { return Info::Bool((identity.supportedIpConfiguration & bit) != 0); };
    const auto uses = [&](std::uint32_t bit) { return Info::Bool((identity.currentIpConfiguration & bit) != 0); };
    // clang-format off
    switch (command) {
    case DEVICE_INFO_ID:                             return Info::Text(record.id);
    case DEVICE_INFO_VENDOR:                         return Info::Text(identity.manufacturer);
    case DEVICE_INFO_MODEL:                          return Info::Text(identity.model);
    case DEVICE_INFO_TLTYPE:                         return Info::Text(TLTypeGEVName);
    case DEVICE_INFO_DISPLAYNAME:                    return Info::Text(DisplayName(identity));
    case DEVICE_INFO_MANUFACTURER_SPECIFIC_INFO:     return Info::Text(identity.manufacturerInfo);
    case DEVICE_INFO_LOGMSGWRITER_NAME:              return Info::Text(kLogWriterName);
    case DEVICE_INFO_VERSION:
    case DEVICE_INFO_KQ_VERSION:                     return Info::Text(identity.version);
    case DEVICE_INFO_SERIAL_NUMBER:
    case DEVICE_INFO_SERIALNUMBER:                   return Info::Text(identity.serial);
    case DEVICE_INFO_USER_DEFINED_NAME:
    case DEVICE_INFO_KQ_USER_DEFINED_NAME:           return Info::Text(identity.userName);
    case DEVICE_INFO_ADAPTERNAME:                    return Info::Text(record.adapterName);
    case DEVICE_INFO_MAC:                            return Info::UInt64(identity.mac);
    case DEVICE_INFO_MAC_STRING:                     return Info::Text(os::FormatMac(identity.mac));
    case DEVICE_INFO_IP:                             return Info::UInt32(identity.address);
    case DEVICE_INFO_IP_STRING:                      return AddressText(identity.address);
    case DEVICE_INFO_SUBNET:                         return Info::UInt32(identity.mask);
    case DEVICE_INFO_CURRENT_NETMASK_STRING:         return AddressText(identity.mask);
    case DEVICE_INFO_GATEWAY:                        return Info::UInt32(identity.gateway);
    case DEVICE_INFO_CURRENT_DEFAULT_GATEWAY_STRING: return AddressText(identity.gateway);
    case DEVICE_INFO_SUPPORTS_IP_LLA:                return supports(IpBit::LinkLocal);
    case DEVICE_INFO_SUPPORTS_IP_DHCP:               return supports(IpBit::Dhcp);
    case DEVICE_INFO_SUPPORTS_IP_PERSISTENT:         return supports(IpBit::Persistent);
    case DEVICE_INFO_CURRENT_IP_LLA:                 return uses(IpBit::LinkLocal);
    case DEVICE_INFO_CURRENT_IP_DHCP:                return uses(IpBit::Dhcp);
    case DEVICE_INFO_CURRENT_IP_PERSISTENT:          return uses(IpBit::Persistent);
    case DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE:  return Info::Bool(access.allowSwitchover);
    default:                                         return InfoFromRegisters(command, read);
    }
    // clang-format on
}

}  // namespace kq::producer
