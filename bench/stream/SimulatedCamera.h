#pragma once

#include <sys/types.h>

#include <string>

namespace kq::bench {

struct StreamSetup {
    int width = 2448;
    int height = 2048;
    const char* format = "Mono8";  ///< of one byte a pixel
    double bytesPerSecond = 115e6;
    int packetSize = 1500;
    bool joined = false;  ///< packets arrive as from an adapter that joins datagrams
    int buffers = 8;
    double loss = 0;         ///< of the stream packets
    const char* delay = "";  ///< of each stream packet, in ms: one figure, or a range within which they overtake

    std::size_t FrameSize() const { return std::size_t{1} * width * height; }
};

/// kqcamsim in a process of its own, sending a frame of noise over and over. It answers for as long as the object
/// lives.
class SimulatedCamera {
public:
    explicit SimulatedCamera(const StreamSetup& setup);
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;
    ~SimulatedCamera();

    const StreamSetup& Setup() const { return m_setup; }
    const std::string& Serial() const { return m_serial; }

private:
    const StreamSetup m_setup;
    const std::string m_serial;
    pid_t m_process = 0;
};

}  // namespace kq::bench
