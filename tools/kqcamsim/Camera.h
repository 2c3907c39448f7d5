#pragma once

#include <memory>

#include "kqcamsim/Config.h"

namespace kq::sim {

class Device;

/// A simulated GigE Vision camera on a loopback address. It answers from its construction to its destruction.
/// Any thread may call anything, except that MoveTo() must not run beside another call.
class Camera {
public:
    /// Throws std::invalid_argument for a configuration that makes no sense, std::system_error when the address is
    /// taken.
    explicit Camera(const CameraConfig& config = {});
    ~Camera();

    os::Ipv4 Address() const;
    std::string Serial() const;
    os::MacAddress Mac() const;
    /// The bytes of one image at the current settings, without chunks.
    std::size_t ImageSize() const;

    /// Sends these images in a cycle, from the first, each cut or filled up to the image size. None: the moving chart.
    void Serve(std::vector<Bytes> images);
    /// Stamps the coming frames with these ticks (nanoseconds), in a cycle. None: the camera's clock.
    void StampFrames(std::vector<std::uint64_t> timestamps);
    /// Sends an event now, when a message channel is open.
    void SendEvent(std::uint16_t id, Bytes data = {});
    /// Sends a datagram from a stream channel's port to its destination as it is, past every fault. False while the
    /// channel has no destination.
    bool SendStreamDatagram(const Bytes& datagram, std::uint32_t channel = 0);
    /// Drives an input, named as in LineSelector; the change may trigger a frame.
    void SetInput(const std::string& line, bool high);
    /// A file that the host has stored in the camera; empty when there is none.
    Bytes StoredFile(const std::string& name) const;

    /// The camera's own view of a feature, past every check and unlogged; `index` is the value of its selector.
    std::int64_t Get(const std::string& feature, std::uint32_t index = 0) const;
    double GetFloat(const std::string& feature, std::uint32_t index = 0) const;
    void Set(const std::string& feature, std::int64_t value, std::uint32_t index = 0);
    /// Runs `action` under the camera's lock, for whatever else a test needs of it or its model.
    void With(const std::function<void(Device&)>& action) const;

    /// The accepted writes since the last call, oldest first.
    std::vector<RegisterWrite> TakeWrites();
    Counters GetCounters() const;
    bool IsControlled() const;
    bool IsAcquiring() const;

    void SetFaults(Faults faults);
    /// Answers writes of a feature, or at an address, with `status`; gev::Status::Success accepts them again.
    void RefuseWrites(const std::string& feature, gev::Status status = gev::Status::Error);
    void RefuseWrites(std::uint32_t address, gev::Status status = gev::Status::Error);
    /// Forgets everything volatile, and is silent for `downtime`. Does not wait.
    void PowerCycle(std::chrono::milliseconds downtime = {});
    /// A power cycle after which the camera has another address.
    void MoveTo(os::Ipv4 address);

private:
    struct Network;

    std::unique_ptr<Device> m_device;
    std::unique_ptr<Network> m_network;
};

/// The values of CameraConfig::model.
std::vector<std::string> ModelNames();

}  // namespace kq::sim
