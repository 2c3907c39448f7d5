#include "producer/Interface.h"

#include <utility>

#include "producer/Device.h"
#include "producer/DeviceInfo.h"

namespace kq::producer {
namespace {

constexpr std::chrono::milliseconds kLocateTimeout{200};
constexpr int kLocateAttempts = 6;  // together they outlast the second that a camera has for its answer
constexpr char kUpdate[] = "DeviceUpdateList";
constexpr char kSelector[] = "DeviceSelector";
constexpr char kSelectorMax[] = "DeviceSelectorMax";

/// Whether a camera that stayed at its address has been given a new serial number or hardware address.
bool IsRelabelled(const DeviceRecord& before, const DeviceRecord& now) {
    const gev::DeviceIdentity& identity = before.identity;
    return now.route.camera == before.route.camera &&
           ((identity.mac != 0 && identity.mac == now.identity.mac) ||
            (!identity.serial.empty() && identity.serial == now.identity.serial));
}

/// Where the camera is now, by broadcast: the camera of that id, or else the one at its last address that has been
/// given a new serial number or hardware address.
std::optional<DeviceRecord> Search(const std::vector<os::NetworkAdapter>& adapters, const DeviceRecord& last) {
    const std::vector<DeviceRecord> found = Discover(adapters, Clock::now() + kLocateTimeout, &last);
    auto record = std::ranges::find(found, last.id, &DeviceRecord::id);
    if (record == found.end()) {
        record = std::ranges::find_if(found, [&](const DeviceRecord& other) { return IsRelabelled(last, other); });
    }
    return record != found.end() ? std::optional(*record) : std::nullopt;
}

}  // namespace

Info InterfaceInfo(const os::NetworkAdapter& adapter, INTERFACE_INFO_CMD command) {
    const os::AdapterAddress& first = adapter.addresses.front();
    switch (command) {
    case INTERFACE_INFO_ID:
    case INTERFACE_INFO_MAC_STRING:
        return Info::Text(InterfaceId(adapter));
    case INTERFACE_INFO_DISPLAYNAME:
        return Info::Text(adapter.description);
    case INTERFACE_INFO_TLTYPE:
        return Info::Text(TLTypeGEVName);
    case INTERFACE_INFO_MAC:
        return Info::UInt64(adapter.mac);
    case INTERFACE_INFO_IP_STRING:
        return Info::Text(os::FormatIpv4(first.address));
    case INTERFACE_INFO_IP:
        return Info::UInt32(first.address);
    case INTERFACE_INFO_NETMASK_STRING:
        return Info::Text(os::FormatIpv4(first.mask));
    case INTERFACE_INFO_NETMASK:
        return Info::UInt32(first.mask);
    case INTERFACE_INFO_GATEWAY:
        return Info::UInt32(adapter.gateways.empty() ? 0 : adapter.gateways.front());
    case INTERFACE_INFO_NAME:
        return Info::Text(adapter.name);
    case INTERFACE_INFO_MTU:
        return Info::UInt32(std::max(adapter.mtu, 0));
    case INTERFACE_INFO_LINK_SPEED:
        return Info::UInt32(adapter.speedMbps);
    default:
        ThrowUnknownCommand(command);
    }
}

Interface::Interface(const os::NetworkAdapter& adapter)
    : Module({.id = InterfaceId(adapter), .module = "TLInterface", .name = "InterfacePort"}), m_adapter(adapter) {
    OfferFeatures(Features());
}

std::vector<FeatureCategory> Interface::Features() {
    const auto ofSelected = [](Feature feature) {
        feature.selectedBy = kSelector;
        feature.changedBy = kUpdate;
        return feature;
    };
    const auto selector = [this] {
        const std::lock_guard lock(m_lock);
        return m_selector;
    };
    const auto select = [this](std::uint64_t index) {
        const std::lock_guard lock(m_lock);
        if (index > LastIndex()) {
            throw Error(GC_ERR_INVALID_PARAMETER, "there is no device " + std::to_string(index));
        }
        m_selector = index;
    };
    const auto lastIndex = [this] {
        const std::lock_guard lock(m_lock);
        return LastIndex();
    };
    // clang-format off
    return {
        {"InterfaceInformation", {
            {.name = "InterfaceID", .toolTip = "The id of the interface.", .text = [this] { return Id(); }},
            {.name = "InterfaceDisplayName", .toolTip = "The name of the network adapter.",
             .text = [this] { return Adapter().description; }},
            {.name = "GevInterfaceMACAddress", .toolTip = "The hardware address of the interface.",
             .number = [this] { return Adapter().mac; }, .representation = "MACAddress"},
            {.name = "GevInterfaceSubnetIPAddress", .toolTip = "The first IP address of the interface.",
             .number = [this] { return Adapter().addresses.front().address; }, .representation = "IPV4Address"},
            {.name = "GevInterfaceSubnetMask", .toolTip = "The mask of that address.",
             .number = [this] { return Adapter().addresses.front().mask; }, .representation = "IPV4Address"},
        }},
        {"DeviceEnumeration", {
            {.name = kUpdate, .toolTip = "Looks for cameras on this interface.",
             .execute = [this] { UpdateDeviceList(os::kNoDeadline); }},
            {.name = kSelector, .toolTip = "Selects one of the cameras found.",
             .number = selector, .set = select, .maximum = kSelectorMax, .changedBy = kUpdate},
            ofSelected({.name = "DeviceID", .toolTip = "The id of the selected camera.",
                        .text = [this] { return Selected().id; }}),
            ofSelected({.name = "DeviceVendorName", .toolTip = "The maker of the selected camera.",
                        .text = [this] { return Selected().identity.manufacturer; }}),
            ofSelected({.name = "DeviceModelName", .toolTip = "The model of the selected camera.",
                        .text = [this] { return Selected().identity.model; }}),
            ofSelected({.name = "GevDeviceIPAddress", .toolTip = "The IP address of the selected camera.",
                        .number = [this] { return Selected().identity.address; }, .representation = "IPV4Address"}),
            ofSelected({.name = "GevDeviceSubnetMask", .toolTip = "The subnet mask of the selected camera.",
                        .number = [this] { return Selected().identity.mask; }, .representation = "IPV4Address"}),
            ofSelected({.name = "GevDeviceMACAddress", .toolTip = "The hardware address of the selected camera.",
                        .number = [this] { return Selected().identity.mac; }, .representation = "MACAddress"}),
        }},
        {nullptr, {
            {.name = kSelectorMax, .toolTip = "The index of the last camera.", .number = lastIndex, .changedBy = kUpdate},
        }},
    };
    // clang-format on
}

bool Interface::UpdateDeviceList(Deadline deadline) {
    const std::vector<os::NetworkAdapter> adapters = AdaptersOf(Id());
    const std::vector<DeviceRecord> found = Discover(adapters, deadline);

    const std::lock_guard lock(m_lock);
    if (!adapters.empty()) {
        m_adapter = adapters.front();
    }
    const std::vector<std::string> before = std::exchange(m_listed, {});
    for (const DeviceRecord& record : found) {
        m_known[record.id].record = record;
        m_listed.push_back(record.id);
    }
    m_selector = std::min(m_selector, LastIndex());
    return m_listed != before;
}

std::optional<Route> Interface::Locate(const std::string& id, int searches) {
    const DeviceRecord last = LastRecordOf(id);
    std::optional<DeviceRecord> found = AskWhereLastSeen(AdaptersOf(Id()), last, Clock::now() + kLocateTimeout);
    for (int search = 0; search < searches && !found; ++search) {
        found = Search(AdaptersOf(Id()), last);
    }
    if (!found) {
        return std::nullopt;
    }
    const std::lock_guard lock(m_lock);
    DeviceRecord& known = m_known[id].record;
    known = std::move(*found);
    known.id = id;
    return known.route;
}

std::vector<std::string> Interface::DeviceIds() const {
    const std::lock_guard lock(m_lock);
    return m_listed;
}

Info Interface::GetDeviceInfo(const std::string& id, DEVICE_INFO_CMD command) {
    const KnownDevice device = CopyOfKnown(id);
    if (command == DEVICE_INFO_ACCESS_STATUS) {
        return Info::Int32(ProbeAccessStatus(device.record.route));
    }
    return DeviceInfo(device.record, device.access, command, [&](std::uint32_t address) {
        return ControlChannel(device.record.route).ReadOptionalRegister(address);
    });
}

void Interface::SetDeviceInfo(const std::string& id, DEVICE_INFO_CMD command, const void* value, std::size_t size) {
    const std::lock_guard lock(m_lock);
    AccessRequest& access = Known(id).access;
    if (command == DEVICE_INFO_PRIMARY_APP_SWITCHOVER_ENABLE) {
        access.allowSwitchover = ValueFrom<bool8_t>(value, size) != 0;
    } else if (command == DEVICE_INFO_PRIMARY_APP_SWITCHOVER_KEY) {
        access.switchoverKey = static_cast<std::uint16_t>(ValueFrom<std::uint32_t>(value, size));
    } else {
        ThrowUnknownCommand(command);
    }
}

Handle Interface::OpenDevice(const std::string& id, DEVICE_ACCESS_FLAGS access) {
    if (access != DEVICE_ACCESS_READONLY && access != DEVICE_ACCESS_CONTROL && access != DEVICE_ACCESS_EXCLUSIVE) {
        throw Error(GC_ERR_INVALID_PARAMETER, "invalid access flags");
    }
    // Since it was listed the camera may have moved, and another one may have taken its address. A camera that was
    // never listed here is looked for in the same way: a consumer may have kept its id from an earlier session.
    if (!Locate(id, kLocateAttempts)) {
        CopyOfKnown(id);  // throws for an id never seen, which is not a camera that does not answer
        throw Error(GC_ERR_TIMEOUT, "the camera " + id + " does not answer");
    }
    KnownDevice device = CopyOfKnown(id);
    device.access.access = access;
    return HandleTable::Instance().Add(std::make_shared<Device>(shared_from_this(), device.record, device.access),
                                       GetHandle());
}

os::NetworkAdapter Interface::Adapter() const {
    const std::lock_guard lock(m_lock);
    return m_adapter;
}

Interface::KnownDevice& Interface::Known(const std::string& id) {
    const auto device = m_known.find(id);
    if (device == m_known.end()) {
        throw Error(GC_ERR_INVALID_ID, "there is no device " + id);
    }
    return device->second;
}

DeviceRecord Interface::LastRecordOf(const std::string& id) const {
    const std::lock_guard lock(m_lock);
    const auto device = m_known.find(id);
    return device != m_known.end() ? device->second.record : DeviceRecord{.id = id};
}

Interface::KnownDevice Interface::CopyOfKnown(const std::string& id) {
    const std::lock_guard lock(m_lock);
    return Known(id);
}

std::size_t Interface::LastIndex() const {
    return m_listed.empty() ? 0 : m_listed.size() - 1;
}

DeviceRecord Interface::Selected() const {
    const std::lock_guard lock(m_lock);
    return m_listed.empty() ? DeviceRecord{} : m_known.at(m_listed[m_selector]).record;
}

}  // namespace kq::producer
