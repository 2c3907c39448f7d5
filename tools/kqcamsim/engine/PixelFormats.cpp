/*
 * Holds the table of pixel formats that the simulated camera knows, and looks entries up by name
 * or by numeric code. Both lookups search the one table from the front and pass the result through
 * a shared check, which turns a miss into an exception. Callers get references into constant
 * static storage, so these stay valid for the whole run and need no lock.
 */
#include "kqcamsim/engine/PixelFormats.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kq::sim {
namespace {

using enum PixelFormat::Layout;

// A row without a layout is Interleaved, by the member's default. The depth counts significant
// bits, not storage, so Mono12 and Mono12Packed both say 12 and differ only in name and code.
constexpr PixelFormat kFormats[] = {
    {"Mono8", 0x01080001, "Y", 8},
    {"Mono8Signed", 0x01080002, "S", 8},
    {"Mono10", 0x01100003, "Y", 10},
    {"Mono12", 0x01100005, "Y", 12},
    {"Mono12Packed", 0x010C0006, "Y", 12},
    {"Mono14", 0x01100025, "Y", 14},
    {"Mono16", 0x01100007, "Y", 16},
    {"BayerGR8", 0x01080008, "GRBG", 8, Mosaic},
    {"BayerRG8", 0x01080009, "RGGB", 8, Mosaic},
    {"BayerGB8", 0x0108000A, "GBRG", 8, Mosaic},
    {"BayerBG8", 0x0108000B, "BGGR", 8, Mosaic},
    {"BayerGR10", 0x0110000C, "GRBG", 10, Mosaic},
    {"BayerRG10", 0x0110000D, "RGGB", 10, Mosaic},
    {"BayerGB10", 0x0110000E, "GBRG", 10, Mosaic},
    {"BayerBG10", 0x0110000F, "BGGR", 10, Mosaic},
    {"BayerGR12", 0x01100010, "GRBG", 12, Mosaic},
    {"BayerRG12", 0x01100011, "RGGB", 12, Mosaic},
    {"BayerGB12", 0x01100012, "GBRG", 12, Mosaic},
    {"BayerBG12", 0x01100013, "BGGR", 12, Mosaic},
    {"BayerGR12Packed", 0x010C002A, "GRBG", 12, Mosaic},
    {"BayerRG12Packed", 0x010C002B, "RGGB", 12, Mosaic},
    {"BayerGB12Packed", 0x010C002C, "GBRG", 12, Mosaic},
    {"BayerBG12Packed", 0x010C002D, "BGGR", 12, Mosaic},
    {"BayerGR16", 0x0110002E, "GRBG", 16, Mosaic},
    {"BayerRG16", 0x0110002F, "RGGB", 16, Mosaic},
    {"BayerGB16", 0x01100030, "GBRG", 16, Mosaic},
    {"BayerBG16", 0x01100031, "BGGR", 16, Mosaic},
    {"RGB8Packed", 0x02180014, "RGB", 8},
    {"BGR8Packed", 0x02180015, "BGR", 8},
    {"BGRA8Packed", 0x02200017, "BGRA", 8},
    {"BGR10Packed", 0x02300019, "BGR", 10},
    {"BGR12Packed", 0x0230001B, "BGR", 12},
    {"YUV422Packed", 0x0210001F, "UYVY", 8},
    {"YUV422_YUYV_Packed", 0x02100032, "YUYV", 8},
    {"RGB8Planar", 0x02180021, "RGB", 8, Planar},
};

// The end has to be ruled out before dereferencing, as a search without a match answers one past
// the last row.
const PixelFormat& Found(const PixelFormat* format, const std::string& wanted) {
    if (format == std::end(kFormats)) {
        throw std::invalid_argument("there is no pixel format " + wanted);
    }
    return *format;
}

}  // namespace

std::span<const PixelFormat> PixelFormats() {
    return kFormats;
}

const PixelFormat& FindPixelFormat(std::string_view name) {
    return Found(std::ranges::find(kFormats, name, &PixelFormat::name), std::string(name));
}

// The error message gives the code in decimal: an unknown 0x01080003 reads 17301507.
const PixelFormat& FindPixelFormat(std::uint32_t code) {
    return Found(std::ranges::find(kFormats, code, &PixelFormat::code), std::to_string(code));
}

}  // namespace kq::sim
