#pragma once

#include <memory>

#include "gev/Gvsp.h"
#include "kqcamsim/Config.h"
#include "kqcamsim/engine/PixelFormats.h"

namespace kq::sim {

/// At this exposure time and 0 dB the chart has its own colours.
constexpr double kNominalExposureUs = 10000;

/// Everything that decides the bytes of one frame. It is a copy, so the frame is made outside the device's lock.
struct Shot {
    struct Chunk {
        std::uint32_t id = 0;
        Bytes data;
    };

    std::uint32_t head = 0;
    std::uint64_t number = 0;  ///< counts this head's frames since power-up
    std::uint16_t block = 0;
    gev::Leader leader;
    std::uint32_t sensorWidth = 1;
    std::uint32_t sensorHeight = 1;
    double exposureUs = kNominalExposureUs;
    double gainDb = 0;
    /// A lookup table: maps a red, green or blue level from 0 to 1 to another.
    std::function<double(double level)> tone;
    std::shared_ptr<const Bytes> image;  ///< sent in place of the chart
    std::vector<Chunk> chunks;           ///< behind the image's own, when the leader's type holds chunks

    std::size_t ImageSize() const;
    std::size_t PayloadSize() const;
};

/// The payload of a frame.
std::shared_ptr<const Bytes> Develop(const Shot& shot);

}  // namespace kq::sim
