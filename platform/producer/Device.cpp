/*
 * Keeps an open camera as a module with one session, which its remote port and streams share. The
 * constructor opens the session, reads from the camera how many streams there are, and then offers
 * the features. Queries are answered from the session and from the record found at discovery.
 * Streams are opened in two stages around a reservation, so that the lock on the children is not
 * held during the slow part.
 */
#include "producer/Device.h"

#include "gev/Bootstrap.h"
#include "producer/DeviceInfo.h"
#include "producer/RemotePort.h"
#include "producer/stream/Stream.h"

namespace kq::producer {
namespace {

/// A consumer that does not take its events must not cost more and more memory.
constexpr std::size_t kMostWaitingEvents = 4096;

}  // namespace

// The session is created among the initialisers, since the body already reads registers through
// it. The features are offered last, when the fields they may draw on are filled.
Device::Device(std::shared_ptr<Interface> interface, const DeviceRecord& record, const AccessRequest& access)
    : Module({.id = record.id, .module = "TLDevice", .name = "DevicePort"}),
      m_interface(std::move(interface)),
      m_record(record),
      m_access(access),
      m_session(std::make_shared<Session>(record.route, access, OfferEvent(EVENT_ERROR),
                                          OfferEvent(EVENT_FEATURE_DEVEVENT, kMostWaitingEvents))) {
    const std::uint32_t channels = m_session->Control().ReadRegister(gev::Bootstrap::StreamChannelCount);
    // The limit bounds the number of names whatever count the camera reports. A name's position in
    // the list is its channel number, which OpenStream relies on.
    for (std::uint32_t channel = 0; channel < std::min(channels, gev::kMostStreamChannels); ++channel) {
        m_streamIds.push_back("Stream" + std::to_string(channel));
    }
    const RegisterReader read = [this](std::uint32_t address) {
        return m_session->Control().ReadOptionalRegister(address);
    };
    m_ticksPerSecond = TickFrequency(read).value_or(0);
    OfferFeatures(Features());
}

// The functions returned here run later and hold `this` or a reference into m_record. They are
// valid only as long as the device exists; m_record is const, so what they refer to does not
// change.
std::vector<FeatureCategory> Device::Features() const {
    const gev::DeviceIdentity& identity = m_record.identity;
    // clang-format off
    return {
        {"DeviceInformation", {
            {.name = "DeviceID", .toolTip = "The id of the camera.", .text = [this] { return Id(); }},
            {.name = "DeviceVendorName", .toolTip = "The maker of the camera.",
             .text = [&identity] { return identity.manufacturer; }},
            {.name = "DeviceModelName", .toolTip = "The model of the camera.",
             .text = [&identity] { return identity.model; }},
            {.name = "GevDeviceIPAddress", .toolTip = "The IP address of the camera.",
             .number = [&identity] { return identity.address; }, .representation = "IPV4Address"},
            {.name = "GevDeviceSubnetMask", .toolTip = "The subnet mask of the camera.",
             .number = [&identity] { return identity.mask; }, .representation = "IPV4Address"},
            {.name = "GevDeviceMACAddress", .toolTip = "The hardware address of the camera.",
             .number = [&identity] { return identity.mac; }, .representation = "MACAddress"},
        }},
    };
    // clang-format on
}

Info Device::GetInfo(DEVICE_INFO_CMD command) {
    ControlChannel& control = m_session->Control();
    switch (command) {
    case DEVICE_INFO_ACCESS_STATUS:
        return Info::Int32(AccessStatus());
    case DEVICE_INFO_SESSION_LOST:
        return Info::Bool(m_session->IsLost());
    case DEVICE_INFO_GVCP_MESSAGE_TIMEOUT:
        return Info::UInt32(static_cast<std::uint32_t>(control.Timeout().count()));
    case DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE:
        return Info::Bool(m_negotiatePacketSize);
    default:
        // The remaining commands are worked out from the record, with a reader for what has to be
        // asked of the camera.
        return DeviceInfo(m_record, m_access, command,
                          [&](std::uint32_t address) { return control.ReadOptionalRegister(address); });
    }
}

// Two settings can be written, and any other command throws. The timeout applies to the control
// channel that the children share; the packet size choice is read when a stream is opened, so it
// does not affect streams that are already open.
void Device::SetParameter(DEVICE_INFO_CMD command, const void* value, std::size_t size) {
    if (command == DEVICE_INFO_GVCP_MESSAGE_TIMEOUT) {
        const auto timeoutMs = ValueFrom<std::uint32_t>(value, size);
        if (timeoutMs == 0) {
            throw Error(GC_ERR_INVALID_PARAMETER, "no camera answers within 0 ms");
        }
        m_session->Control().SetTimeout(std::chrono::milliseconds(timeoutMs));
    } else if (command == DEVICE_INFO_AUTONEG_OPTIMAL_SCPS_VALUE) {
        m_negotiatePacketSize = ValueFrom<bool8_t>(value, size) != 0;
    } else {
        ThrowUnknownCommand(command);
    }
}

/// The access that this handle has; once that is lost, the access that opening the camera again would get.
DEVICE_ACCESS_STATUS Device::AccessStatus() {
    if (!m_session->IsLost()) {
        return m_session->IsController() ? DEVICE_ACCESS_STATUS_READWRITE : DEVICE_ACCESS_STATUS_READONLY;
    }
    // The camera is looked up again through the interface, because the route in m_record may no
    // longer hold. If it is not found, there is no access.
    const auto route = m_interface->Locate(Id());
    return route ? ProbeAccessStatus(*route) : DEVICE_ACCESS_STATUS_NOACCESS;
}

Handle Device::GetRemotePort() {
    // The lock makes simultaneous first calls end up with the same handle. If creation throws,
    // m_remotePort stays null and the next call tries again.
    const std::lock_guard lock(m_childrenLock);
    if (m_remotePort == nullptr) {
        m_remotePort = HandleTable::Instance().Add(std::make_shared<RemotePort>(m_session, m_record), GetHandle());
    }
    return m_remotePort;
}

Handle Device::OpenStream(const std::string& id) {
    const auto position = std::ranges::find(m_streamIds, id);
    if (position == m_streamIds.end()) {
        throw Error(GC_ERR_INVALID_ID, "there is no stream " + id);
    }
    const auto channel = static_cast<std::uint16_t>(position - m_streamIds.begin());
    // Reserves the id until this function is left, by return or by exception. It must come before
    // the stream is made, and m_childrenLock must not be held here, as the reservation takes that
    // lock itself.
    const OpeningStream opening(*this, id);
    const auto stream = std::make_shared<Stream>(id, m_session, channel, m_negotiatePacketSize, m_ticksPerSecond);
    // Recorded while the reservation still stands, so another thread finds the id either reserved
    // or taken. The map holds only a weak pointer; the handle table gets the stream itself.
    opening.Opened(stream);
    return HandleTable::Instance().Add(stream, GetHandle());
}

Device::OpeningStream::OpeningStream(Device& device, const std::string& id) : m_device(device), m_id(id) {
    const std::lock_guard lock(m_device.m_childrenLock);
    // The insertion comes last because a constructor that throws gets no destructor call. A
    // refused second attempt therefore cannot erase the reservation of the thread that is still
    // opening the stream.
    if (m_device.m_opening.contains(id)) {
        throw Error(GC_ERR_RESOURCE_IN_USE, id + " is being opened");
    }
    RequireClosed(m_device.m_streams[id], id);
    m_device.m_opening.insert(id);
}

// Releases the id after a failure too, so that opening can be tried again.
Device::OpeningStream::~OpeningStream() {
    const std::lock_guard lock(m_device.m_childrenLock);
    m_device.m_opening.erase(m_id);
}

void Device::OpeningStream::Opened(const std::shared_ptr<Object>& stream) const {
    const std::lock_guard lock(m_device.m_childrenLock);
    m_device.m_streams[m_id] = stream;
}

}  // namespace kq::producer
