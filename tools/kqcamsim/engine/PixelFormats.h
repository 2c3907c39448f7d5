#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kq::sim {

struct PixelFormat {
    enum class Layout { Interleaved, Mosaic, Planar };

    std::string_view name;
    std::uint32_t code = 0;
    /// One letter per sample: R, G, B, A, Y, U, V, or S for signed luminance. An interleaved line repeats them; they
    /// are a mosaic's 2x2 tile line by line, or the planes.
    std::string_view samples;
    unsigned depth = 8;  ///< significant bits of a sample
    Layout layout = Layout::Interleaved;
};

std::span<const PixelFormat> PixelFormats();
/// Both throw std::invalid_argument for an unknown format.
const PixelFormat& FindPixelFormat(std::string_view name);
const PixelFormat& FindPixelFormat(std::uint32_t code);

}  // namespace kq::sim
