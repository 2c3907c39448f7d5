#pragma once

#include "bench/stream/SimulatedCamera.h"
#include "bench/stream/Usage.h"
#include "kqSTRATA_CPP/kqSTRATA_acquire.h"

/// Three ways to take a camera's stream: the whole driver, the producer alone, and the simplest loop that could work.
namespace kq::bench {

namespace acquire = kqSTRATA::acquire;

/// A stretch of a stream, after a warm-up.
struct Tally {
    double frames = 0;  ///< that were whole
    double incomplete = 0;
    double skipped = 0;  ///< sent, but never handed out
    double bytes = 0;    ///< of the whole frames, as the camera sent them
    Usage usage;

    Tally& operator+=(const Tally& other);
    double FramesPerSecond() const { return frames / usage.wall.count(); }
    double MegabytesPerSecond() const { return bytes / usage.wall.count() / 1e6; }
    double CpuSecondsPerGigabyte() const { return usage.cpu.count() / bytes * 1e9; }
};

/// A camera that is opened through the driver, as a client program does it.
class DriverClient {
public:
    DriverClient(acquire::DeviceManager& manager, const SimulatedCamera& camera);

    /// The first name of the path is looked for anywhere in the camera's tree.
    acquire::Component Find(const std::string& path) const;
    void Set(const std::string& path, const std::string& value) const;

    /// Keeps every request queued, and leaves the camera running. `onFrame` sees each whole frame that is counted.
    Tally Capture(Seconds duration, const std::function<void(const acquire::Request&)>& onFrame = {}) const;
    void Close() { m_device.close(); }

private:
    const StreamSetup m_setup;
    acquire::Device& m_device;
};

/// These two want the only camera, and the driver not loaded.
Tally CaptureWithProducer(const SimulatedCamera& camera, Seconds duration);
/// Takes one packet per recv() and copies it to its place in a frame.
Tally CaptureWithPlainLoop(const SimulatedCamera& camera, Seconds duration);

}  // namespace kq::bench
