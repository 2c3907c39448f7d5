/*
 * Puts a simulated camera on a loopback address by tying a device, which holds all state, to the
 * sockets that serve it. The control port is bound first, because the device needs the address it
 * got; the streamers and the control server then work on that device. The public calls mostly take
 * the device's lock for one step and forward to it. A move replaces the network parts and keeps
 * the device.
 */
#include "kqcamsim/Camera.h"

#include <stdexcept>

#include "kqcamsim/engine/ControlServer.h"

namespace kq::sim {
namespace {

constexpr os::Ipv4 kFirstAutomaticAddress = 0x7F000002;
constexpr os::Ipv4 kLastAutomaticAddress = 0x7F0000FE;

os::UdpSocket BindControlPort(os::Ipv4 address) {
    if (address == 0) {
        // Takes the first address whose control port is free. The loop stops short of the last
        // address, which is left to the throwing constructor at the end, so a full range ends in
        // an exception and not in an unbound socket.
        for (address = kFirstAutomaticAddress; address < kLastAutomaticAddress; ++address) {
            if (os::UdpSocket socket; socket.Bind({address, gev::kControlPort})) {
                return socket;
            }
        }
    }
    if (!os::IsLoopback(address)) {
        throw std::invalid_argument("the address must lie in 127.0.0.0/8");
    }
    return os::UdpSocket({address, gev::kControlPort});
}

}  // namespace

/// Everything that is tied to the camera's address.
struct Camera::Network {
    Network(Device& device, os::UdpSocket control) {
        // One streamer for each head of the model. They read the address from the control socket,
        // so they are made before the server takes that socket over.
        for (std::uint32_t channel = 0; channel < device.GetModel().Traits().heads; ++channel) {
            streamers.emplace_back(device, channel, control.LocalEndpoint().address);
        }
        server.emplace(device, std::move(control), streamers);
    }

    // A deque does not move its elements when it grows at the end. Declared before the server, the
    // streamers also outlive it.
    std::deque<Streamer> streamers;
    std::optional<ControlServer> server;
};

Camera::Camera(const CameraConfig& config) {
    os::UdpSocket control = BindControlPort(config.address);
    m_device = std::make_unique<Device>(config, control.LocalEndpoint().address);
    m_network = std::make_unique<Network>(*m_device, std::move(control));
}

// Defined here because the header only declares Device and Network. The network goes first, as the
// member declared last, while the device it uses still exists.
Camera::~Camera() = default;

os::Ipv4 Camera::Address() const {
    return m_device->Lock()->Config().address;
}

std::string Camera::Serial() const {
    return m_device->Lock()->Config().identity.serial.value_or("");
}

os::MacAddress Camera::Mac() const {
    return m_device->Lock()->Config().identity.mac.value_or(0);
}

std::size_t Camera::ImageSize() const {
    return m_device->Lock()->CurrentShot(0).ImageSize();
}

void Camera::Serve(std::vector<Bytes> images) {
    m_device->Lock()->Serve(std::move(images));
}

void Camera::StampFrames(std::vector<std::uint64_t> timestamps) {
    m_device->Lock()->StampFrames(std::move(timestamps));
}

void Camera::SendEvent(std::uint16_t id, Bytes data) {
    // One lock covers both reading the clock and raising the event.
    const auto device = m_device->Lock();
    device->RaiseEvent({.id = id, .timestamp = device->Ticks(), .data = std::move(data)});
}

bool Camera::SendStreamDatagram(const Bytes& datagram, std::uint32_t channel) {
    // Throws std::out_of_range for a channel that the model does not have.
    return m_network->streamers.at(channel).SendDatagram(datagram);
}

void Camera::SetInput(const std::string& line, bool high) {
    m_device->Lock()->SetInput(line, high);
}

Bytes Camera::StoredFile(const std::string& name) const {
    // The lock is held by name until the return value has been copied, since `files` refers into
    // the device.
    const Device::Locked device = m_device->Lock();
    const auto& files = device->GetModel().Files();
    return files.contains(name) ? files.at(name) : Bytes();
}

std::int64_t Camera::Get(const std::string& feature, std::uint32_t index) const {
    return m_device->Lock()->Registers().Get(feature, index);
}

double Camera::GetFloat(const std::string& feature, std::uint32_t index) const {
    return m_device->Lock()->Registers().GetFloat(feature, index);
}

void Camera::Set(const std::string& feature, std::int64_t value, std::uint32_t index) {
    With([&](Device& device) { device.Registers().Set(feature, value, index); });
}

// The action gets the bare device while `device` holds the lock. Whoever waits for a change is
// notified afterwards, still under the lock; an action that throws skips this.
void Camera::With(const std::function<void(Device&)>& action) const {
    const auto device = m_device->Lock();
    action(*m_device);
    device->NotifyChanged();
}

std::vector<RegisterWrite> Camera::TakeWrites() {
    return m_device->Lock()->TakeWrites();
}

Counters Camera::GetCounters() const {
    return m_device->Lock()->GetCounters();
}

bool Camera::IsControlled() const {
    return m_device->Lock()->Controller().has_value();
}

bool Camera::IsAcquiring() const {
    return m_device->Lock()->IsAcquiring();
}

void Camera::SetFaults(Faults faults) {
    m_device->Lock()->SetFaults(std::move(faults));
}

void Camera::RefuseWrites(const std::string& feature, gev::Status status) {
    // Looks up the address and sets the refusal under the same lock.
    With([&](Device& device) { device.RefuseWrites(device.Registers().AddressOf(feature), status); });
}

void Camera::RefuseWrites(std::uint32_t address, gev::Status status) {
    m_device->Lock()->RefuseWrites(address, status);
}

void Camera::PowerCycle(std::chrono::milliseconds downtime) {
    m_device->Lock()->Restart(downtime);
}

// The new port is bound before anything else changes, so a failure leaves the camera at its old
// address. The old network must be gone before the address changes, and the new one is built on
// the restarted device. In between m_network is null, which is why no other call may run beside
// this one.
void Camera::MoveTo(os::Ipv4 address) {
    os::UdpSocket control = BindControlPort(address);
    m_network.reset();
    With([&](Device& device) {
        device.Config().address = control.LocalEndpoint().address;
        device.Restart({});
    });
    m_network = std::make_unique<Network>(*m_device, std::move(control));
}

}  // namespace kq::sim
