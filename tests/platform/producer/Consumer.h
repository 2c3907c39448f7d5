#pragma once

#include <gmock/gmock.h>

#include <deque>

#include "gentl/Extensions.h"
#include "gev/Gvsp.h"
#include "kqcamsim/Camera.h"
#include "platform/producer/PortFeatures.h"
#include "support/Sandbox.h"

namespace kq::test {

using namespace GenICam::Client;
using gev::Bytes;

constexpr std::uint32_t kWithoutResend = sim::kAllCapabilities & ~gev::CapabilityBit::PacketResend;

/// Throws unless a call succeeded.
void Check(GC_ERROR result);

/// The answer of a query whose last arguments are type, buffer and size.
template <typename T, typename Query, typename... Arguments>
T Ask(Query query, Arguments... arguments) {
    std::size_t size = sizeof(T);
    T value{};
    if constexpr (std::is_same_v<T, std::string>) {
        Check(query(arguments..., nullptr, nullptr, &size));
        value.resize(size);
        Check(query(arguments..., nullptr, value.data(), &size));
        value.pop_back();
    } else {
        Check(query(arguments..., nullptr, &value, &size));
    }
    return value;
}

Bytes ReadPort(PORT_HANDLE port, std::uint64_t address, std::size_t size);
GC_ERROR WritePort(PORT_HANDLE port, std::uint64_t address, const Bytes& bytes);
/// Bytes that differ with their position and with `seed`.
Bytes Noise(std::size_t size, unsigned seed = 0);

/// The node map of a port, through the linked producer.
class Features : public PortFeatures {
public:
    explicit Features(PORT_HANDLE port)
        : PortFeatures(port, {GCReadPort, GCWritePort, GCGetPortURLInfo, GCGetPortInfo}) {}
};

struct DeliveredFrame {
    BUFFER_HANDLE buffer = nullptr;
    BufferPODInfo info;
    Bytes payload;
};

/// Uses the producer as a consumer does, on the loopback interface, with one simulated camera.
class Consumer : public testing::Test {
protected:
    static constexpr std::uint64_t kLongWaitMs = 30000;

    Consumer();
    ~Consumer() override;

    /// Updates the list until it holds `count` cameras, and answers their ids.
    std::vector<std::string> Discover(std::size_t count = 1);
    void PlugIn(const sim::CameraConfig& config = {});
    GC_ERROR TryOpen(DEVICE_ACCESS_FLAGS access, DEV_HANDLE& opened);
    void OpenDevice(DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_CONTROL);
    /// With packets of 1500 bytes unless their size is negotiated.
    void OpenStream(bool negotiate = false);
    /// Plugs in a Mono8 camera that sends one frame per trigger, and opens it and its stream.
    void Connect(sim::CameraConfig config);

    /// The buffer is exactly as large as the camera's payload unless a size is given.
    BUFFER_HANDLE Announce(std::size_t size = 0);
    void QueueNew(std::size_t count);
    void Start();
    DeliveredFrame NextFrame(std::uint64_t timeoutMs = kLongWaitMs);
    /// Triggers a frame, takes it and queues its buffer again.
    DeliveredFrame Snap();

    std::optional<sim::Camera> m_camera;
    std::string m_id;
    TL_HANDLE m_system = nullptr;
    IF_HANDLE m_interface = nullptr;
    DEV_HANDLE m_device = nullptr;
    PORT_HANDLE m_port = nullptr;
    DS_HANDLE m_stream = nullptr;
    EVENT_HANDLE m_newBuffer = nullptr;
    std::optional<Features> m_features;
    std::deque<Bytes> m_memory;
};

/// A fault that hands each stream packet, parsed, to `edit`.
sim::Faults OnStreamPacket(std::function<void(const gev::StreamPacket&, Bytes&)> edit);

}  // namespace kq::test
