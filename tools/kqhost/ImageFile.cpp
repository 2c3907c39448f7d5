/*
 * Writes an image held in memory to disk, as its bytes just as they lie or, when the name ends in
 * ".png", as a picture. For a picture the pixel format first settles where the samples of one
 * pixel lie, those offsets then steer a copy into tightly packed rows, and libpng encodes the rows
 * into a string. Both ways end in the same atomic write, and whatever goes wrong before it is
 * thrown, so an unsupported format or a failed encoding never gets as far as the file.
 */
#include "kqhost/ImageFile.h"

#include <png.h>

#include "os/Files.h"

namespace kqhost {
namespace {

using kqSTRATA::acquire::Image;

enum class Order { Grey, BlueFirst, RedFirst, Planes };

// The names run against the order in memory: RGB888Packed has blue in its first byte, BGR888Packed
// has red there. A format that is not in this table is refused.
constexpr std::pair<std::string_view, Order> kPictureFormats[] = {
    {"Mono8", Order::Grey},
    {"Mono10", Order::Grey},
    {"Mono12", Order::Grey},
    {"Mono14", Order::Grey},
    {"Mono16", Order::Grey},
    {"RGB888Packed", Order::BlueFirst},
    {"RGBx888Packed", Order::BlueFirst},
    {"RGB101010Packed", Order::BlueFirst},
    {"RGB121212Packed", Order::BlueFirst},
    {"RGB141414Packed", Order::BlueFirst},
    {"RGB161616Packed", Order::BlueFirst},
    {"BGR888Packed", Order::RedFirst},
    {"RGBx888Planar", Order::Planes},
};

Order OrderOf(const Image& image) {
    for (const auto& [format, order] : kPictureFormats) {
        if (format == image.format) {
            return order;
        }
    }
    throw std::runtime_error(
        "a PNG file cannot hold " + image.format +
        "; put 'set ImageDestination/PixelFormat=RGB888Packed' (or Mono16) in front, or write a .raw file");
}

/// From a pixel's first byte to each of the samples that a PNG pixel has.
std::vector<size_t> SampleOffsets(const Image& image) {
    const Order order = OrderOf(image);
    const size_t sampleSize = image.bitDepth > 8 ? 2 : 1;
    // The distance between two samples of one pixel. In a planar image that is a whole plane, so a
    // line pitch of 640 and a height of 480 give 307200 bytes; size_t{1} comes first so that the
    // product is computed in size_t.
    const size_t step = order == Order::Planes ? size_t{1} * image.linePitch * image.height : sampleSize;
    if (order == Order::Grey) {
        return {0};
    }
    // PNG wants red, green, blue. A blue-first pixel with two-byte samples has a step of 2 and
    // gives 4, 2, 0. WriteImageFile() also takes more than one offset to mean colour.
    return order == Order::BlueFirst ? std::vector<size_t>{2 * step, step, 0} : std::vector<size_t>{0, step, 2 * step};
}

/// Deep samples are shifted up to 16 bits, high byte first.
std::vector<png_byte> PngSamples(const Image& image, const std::vector<size_t>& offsets) {
    std::vector<png_byte> samples;
    samples.reserve(offsets.size() * image.width * image.height * (image.bitDepth > 8 ? 2 : 1));
    for (ptrdiff_t y = 0; y < image.height; ++y) {
        // Lines are found by their pitch and pixels by theirs, so padding at the end of a line and
        // the unused fourth byte of an RGBx pixel are left out of the result.
        const uint8_t* pixel = image.data + y * image.linePitch;
        for (int x = 0; x < image.width; ++x, pixel += image.pixelPitch) {
            for (const size_t offset : offsets) {
                if (image.bitDepth > 8) {
                    // The low byte comes first in memory. With 12 bits, the bytes BC 0A make
                    // 0x0ABC, the shift by 4 makes 0xABC0, and AB C0 is stored.
                    const unsigned value = static_cast<unsigned>(pixel[offset] | pixel[offset + 1] << 8)
                                           << (16 - image.bitDepth);
                    samples.insert(samples.end(), {static_cast<png_byte>(value >> 8), static_cast<png_byte>(value)});
                } else {
                    samples.push_back(pixel[offset]);
                }
            }
        }
    }
    return samples;
}

/// libpng reports failures by a long jump, so nothing with a destructor lives in here.
bool EncodePng(const Image& image, bool colour, const std::vector<png_byte>& samples, std::string& file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The null check has to come before setjmp(), which needs a valid png. A later libpng failure
    // comes back to this line with a value other than 0; `file` may then hold part of a picture,
    // which the caller discards by throwing.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(
        png, &file,
        [](png_structp writer, png_bytep bytes, size_t count) {
            static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<const char*>(bytes), count);
        },
        [](png_structp) {});
    png_set_compression_level(png, 1);  // the next frames are waiting
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth > 8 ? 16 : 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Records how many bits of each sample are real, such as 12 of 16, so that a reader can undo
    // the shift. It has to be set before png_write_info() writes the header chunks.
    const auto depth = static_cast<png_byte>(image.bitDepth);
    const png_color_8 significantBits{depth, depth, depth, depth, 0};
    png_set_sBIT(png, info, &significantBits);
    png_write_info(png, info);
    // The samples have no padding, so an equal share per line is the row length: 640 by 480 in
    // 8-bit colour is 921600 / 480 = 1920 bytes.
    for (size_t start = 0; start < samples.size(); start += samples.size() / image.height) {
        png_write_row(png, &samples[start]);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WriteImageFile(const std::string& name, const Image& image) {
    std::string encoded;
    std::string_view content(reinterpret_cast<const char*>(image.data), image.size);
    if (name.ends_with(".png")) {
        const std::vector<size_t> offsets = SampleOffsets(image);
        if (!EncodePng(image, offsets.size() > 1, PngSamples(image, offsets), encoded)) {
            throw std::runtime_error("cannot encode " + name);
        }
        // Only a view, so `encoded` is declared outside the branch to outlive it.
        content = encoded;
    }
    if (const auto error = kq::os::WriteFileAtomically(name, content)) {
        throw std::runtime_error("cannot write " + name + ": " + error.message());
    }
}

}  // namespace kqhost
