#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "kqcamsim/engine/Description.h"
#include "os/UdpSocket.h"

namespace kq::sim {

/// The features of one direction of the area of interest.
struct Axis {
    const char* size;
    const char* offset;
    const char* limit;
    const char* sensor;
    std::uint32_t CameraConfig::*configured;
};
inline constexpr Axis kAxes[] = {
    {"Width", "OffsetX", "WidthMax", "SensorWidth", &CameraConfig::width},
    {"Height", "OffsetY", "HeightMax", "SensorHeight", &CameraConfig::height},
};

/// Where and how a stream channel sends.
struct StreamRoute {
    os::Endpoint destination;
    std::uint32_t packetSize = 0;
    std::chrono::nanoseconds packetDelay{0};
    std::uint64_t epoch = 0;  ///< changes whenever the channel is closed
};

/// The state of a camera, without its sockets and threads: registers, privilege, acquisition, events and faults.
/// One lock guards all of it, and Lock() is the only function that may be called without holding it.
class Device {
public:
    /// Holds the lock, and reads as a pointer to the device.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        Device* device;

        Device* operator->() const { return device; }
    };

    Device(CameraConfig config, os::Ipv4 address);

    /// Also lets happen what time has brought: the end of a restart, or of a heartbeat time-out.
    Locked Lock();
    /// Waits for NotifyChanged(), or until the deadline.
    void Wait(Locked& locked, os::Deadline deadline);
    void NotifyChanged() { m_changed.notify_all(); }

    // What a model uses.
    RegisterFile& Registers() { return m_registers; }
    Model& GetModel() { return *m_model; }
    /// A changed identity or address takes effect at the next power-up.
    CameraConfig& Config() { return m_config; }
    /// Nanoseconds since power-up.
    std::uint64_t Ticks() const;
    /// Releases one frame from each head, while the camera is acquiring and waits for a trigger.
    void Trigger();
    /// Sets the level of an input, which triggers when the frame start waits for that change on that line.
    void SetInput(const std::string& line, bool high);
    void RaiseEvent(gev::DeviceEvent event);
    /// Makes the command that is being carried out take this long.
    void TakeTime(std::chrono::milliseconds duration) { m_commandDuration += duration; }
    /// Goes down after the current command has been answered, and powers up again after `downtime`.
    void Restart(std::chrono::milliseconds downtime);
    bool IsAcquiring() const;

    // What the control server uses.
    bool IsReachable() const { return !m_bootAt && !m_faults->silent; }
    bool Offers(std::uint32_t capability) const { return (m_config.capabilities & capability) != 0; }
    bool HasEnabled(std::uint32_t configurationBit) const;
    const std::optional<os::Endpoint>& Controller() const { return m_controller; }
    /// Any command of the controller counts as its heartbeat.
    void NoteCommand(os::Endpoint sender);
    gev::Status Read(os::Endpoint sender, std::uint32_t address, std::span<std::uint8_t> bytes);
    gev::Status Write(os::Endpoint sender, std::uint32_t address, os::ByteView bytes);
    std::chrono::milliseconds TakeCommandDuration();
    std::vector<std::uint32_t> TakeTestPacketRequests();
    std::optional<gev::DeviceEvent> TakeEvent();
    /// Raised when there is an event to take. May be used without the lock.
    const os::WakeSignal& EventSignal() const { return m_eventSignal; }

    // What a streamer uses.
    void SetSourcePort(std::uint32_t channel, std::uint16_t port);
    /// Nothing while the channel is closed.
    std::optional<StreamRoute> RouteOf(std::uint32_t channel) const;
    /// When the head's next frame is due; os::kNoDeadline when none is.
    os::Deadline NextShotAt(std::uint32_t head);
    Shot TakeShot(std::uint32_t head);
    /// The frame that the current settings would give.
    Shot CurrentShot(std::uint32_t head);
    /// Changes with every stop of the acquisition.
    std::uint64_t AcquisitionEpoch() const { return m_acquisitionEpoch; }
    double FrameRate() const;

    // What tests use.
    void Serve(std::vector<Bytes> images);
    void StampFrames(std::vector<std::uint64_t> timestamps);
    std::vector<RegisterWrite> TakeWrites();
    void RefuseWrites(std::uint32_t address, gev::Status status) { m_refusals[address] = status; }
    void SetFaults(Faults faults) { m_faults = std::make_shared<const Faults>(std::move(faults)); }
    std::shared_ptr<const Faults> GetFaults() const { return m_faults; }
    Counters& GetCounters() { return m_counters; }

private:
    struct Head {
        std::uint64_t framesLeft = 0;
        std::uint64_t triggers = 0;
        std::uint64_t framesTaken = 0;
        std::uint16_t nextBlock = 1;
        os::Deadline nextFrameAt;
        std::size_t nextImage = 0;
        std::size_t nextTimestamp = 0;
        std::uint64_t channelEpoch = 0;
        std::uint16_t sourcePort = 0;
    };

    // Device.cpp
    void CatchUp();
    void Boot();
    void PublishDescription();
    void HookBootstrap();
    void HookPacketSize();
    gev::Status WritePrivilege(os::Endpoint sender, std::uint32_t value);
    void SetController(std::optional<os::Endpoint> controller, std::uint32_t privilege);
    gev::Status Admit(const RegisterWrite& write);

    // DeviceAcquisition.cpp
    void BootImageFeatures();
    void HookAcquisition();
    void StartAcquisition();
    void StopAcquisition();
    void AddChunks(Shot& shot) const;
    double ChunkValue(const std::string& name, const Shot& shot) const;
    void RaiseFrameEvents(const Shot& shot);

    std::mutex m_lock;
    std::condition_variable m_changed;
    const os::WakeSignal m_eventSignal;

    CameraConfig m_config;
    const std::unique_ptr<Model> m_model;
    const Description m_description;
    RegisterFile m_registers;
    Clock::time_point m_ticksOrigin;
    std::optional<Clock::time_point> m_bootAt;

    std::optional<os::Endpoint> m_controller;
    Clock::time_point m_lastHeartbeat;
    std::uint32_t m_switchoverKey = 0;
    std::chrono::milliseconds m_commandDuration{0};
    std::vector<std::uint32_t> m_testPacketRequests;
    std::deque<gev::DeviceEvent> m_events;

    std::vector<Head> m_heads;
    std::uint64_t m_acquisitionEpoch = 0;
    std::vector<std::shared_ptr<const Bytes>> m_images;
    std::vector<std::uint64_t> m_timestamps;

    std::shared_ptr<const Faults> m_faults = std::make_shared<const Faults>();
    std::map<std::uint32_t, gev::Status> m_refusals;
    std::deque<RegisterWrite> m_writes;
    Counters m_counters;
};

}  // namespace kq::sim
