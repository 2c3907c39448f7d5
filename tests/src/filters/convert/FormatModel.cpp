/*
 * Predicts the bytes that a format conversion leaves in its destination. ModelConvert reads a line
 * into a Row of channel triples, brings it to a working depth, changes its kind, brings the result
 * to the destination's depth and writes it. ReadPixel and WritePixel deal with the memory layouts,
 * so the arithmetic between them works on plain values. Truncation and the treatment of odd widths
 * are part of the prediction, so changing the order of two operations can change the expected
 * bytes.
 */
#include "src/filters/convert/FormatModel.h"

#include <cstring>

#include "src/filters/WorkerTest.h"
#include "support/pixels/ColourModel.h"

namespace kq::test {
namespace {

enum Kind { Grey, RGB, YUV422, YUV444 };

/// One row. Grey is {Y}; a 4:2:2 pixel is {Y, U} in an even column and {Y, V} in an odd one.
struct Row {
    Kind kind;
    int depth;
    std::vector<Triple> pixels;

    int Width() const { return static_cast<int>(pixels.size()); }
    // Neutral chroma at the row's present depth: 128 at 8 bits, 512 at 10.
    int Mid() const { return 1 << (depth - 1); }
};

Kind KindOf(const CImageLayout2D& image) {
    const PixelFormatInfo& info = image.GetFormatInfo();
    const bool halfChroma = info.arrangement == Arrangement::Interleaved422 || image.GetFormat() == ibpfYUV422Planar;
    return info.IsRGB() ? RGB : halfChroma ? YUV422 : info.IsYUV() ? YUV444 : Grey;
}

/// The channel of each sample of a packed pixel; -1 is the x byte.
std::vector<int> SampleChannels(const CImageLayout2D& image) {
    const bool chromaFirst = image.GetFormatInfo().channelLetters.starts_with('U');
    switch (KindOf(image)) {
    case Grey:
        return {0};
    case YUV422:
        return chromaFirst ? std::vector{1, 0} : std::vector{0, 1};
    case YUV444:
        return chromaFirst ? std::vector{1, 0, 2} : std::vector{0, 1, 2};
    default:
        // A triple is red, green, blue. Apart from BGR888 the packed formats read here hold blue
        // first, so their sample 0 goes to channel 2.
        return image.GetFormat() == ibpfBGR888Packed    ? std::vector{0, 1, 2}
               : image.GetFormat() == ibpfRGBx888Packed ? std::vector{2, 1, 0, -1}
                                                        : std::vector{2, 1, 0};
    }
}

// x counts within the plane, so callers halve it for the chroma of 4:2:2. Lines are taken to
// follow one another without padding.
std::uint8_t& PlaneByte(const CImageLayout2D& image, int plane, int x, int y) {
    const bool half = image.GetFormat() == ibpfYUV422Planar && plane > 0;
    return image.GetData()[image.GetChannelOffset(plane) + y * (image.GetWidth() / (half ? 2 : 1)) + x];
}

Triple ReadPixel(const CImageLayout2D& image, int x, int y) {
    const int width = image.GetWidth();
    switch (image.GetFormat()) {
    case ibpfMono12Packed_V2: {
        const int index = y * width + x;
        // For an odd pixel the division lands on the middle byte: AB C3 12 reads as 0xABC and then
        // 0x123.
        const std::uint8_t* at = image.GetData() + 3 * index / 2;
        return {index % 2 == 0 ? at[0] * 16 + at[1] / 16 : at[1] * 16 + at[0] % 16};
    }
    case ibpfBGR101010Packed_V2: {
        int word;
        std::memcpy(&word, image.GetData() + y * image.GetLinePitch() + 4 * x, 4);
        return {word & 1023, word >> 10 & 1023, word >> 20 & 1023};
    }
    case ibpfRGBx888Planar:
        return {PlaneByte(image, 0, x, y), PlaneByte(image, 1, x, y), PlaneByte(image, 2, x, y)};
    case ibpfYUV422Planar:
        // With an odd width the last column has no chroma of its own and takes the last one
        // stored: at a width of 5, x = 4 reads chroma column 1. A width of 1 has none at all,
        // hence 128.
        return {PlaneByte(image, 0, x, y),
                width == 1 ? 128 : PlaneByte(image, 1 + x % 2, std::min(x / 2, width / 2 - 1), y)};
    default:
        Triple pixel{};
        const auto channels = SampleChannels(image);
        for (int sample = x * std::ssize(channels); const int channel : channels) {
            if (const int value = SampleAt(image, sample++, y); channel >= 0) {
                pixel[channel] = value;
            }
        }
        return pixel;
    }
}

void WritePixel(CImageLayout2D& image, int x, int y, const Triple& pixel) {
    const int width = image.GetWidth();
    switch (image.GetFormat()) {
    case ibpfMono12Packed_V2: {
        const int index = y * width + x;
        std::uint8_t* group = image.GetData() + index / 2 * 3;
        group[index % 2 * 2] = pixel[0] / 16;
        // The other half of the middle byte belongs to the neighbouring pixel and is kept.
        group[1] = index % 2 == 0 ? pixel[0] % 16 * 16 + group[1] % 16 : group[1] / 16 * 16 + pixel[0] % 16;
        break;
    }
    case ibpfBGR101010Packed_V2: {
        const int word = pixel[0] << 20 | pixel[1] << 10 | pixel[2];
        std::memcpy(image.GetData() + y * image.GetLinePitch() + 4 * x, &word, 4);
        break;
    }
    case ibpfRGBx888Planar:
        for (int plane = 0; plane < 3; ++plane) {
            PlaneByte(image, plane, x, y) = pixel[plane];
        }
        break;
    case ibpfYUV422Planar:
        PlaneByte(image, 0, x, y) = pixel[0];
        if (x / 2 < width / 2) {
            PlaneByte(image, 1 + x % 2, x / 2, y) = pixel[1];
        }
        break;
    default:
        const auto channels = SampleChannels(image);
        for (int sample = x * std::ssize(channels); const int channel : channels) {
            if (channel >= 0) {
                SetSampleAt(image, sample, y, pixel[channel]);
            }
            ++sample;
        }
    }
}

void Rescale(Row& row, int depth) {
    for (Triple& pixel : row.pixels) {
        for (int& value : pixel) {
            value = depth > row.depth ? value << (depth - row.depth) : value >> (row.depth - depth);
        }
    }
    row.depth = depth;
}

// U sits in the even pixel of a pair and V in the odd one. A last pixel without a partner borrows
// V from the pair before it, at a width of 3 from pixel 1; at a width of 1 V is neutral.
Triple WithPairChroma(const Row& row, int x) {
    const int even = x - x % 2;
    const int v = even + 1 < row.Width() ? row.pixels[even + 1][1] : even > 0 ? row.pixels[even - 1][1] : row.Mid();
    return {row.pixels[x][0], row.pixels[even][1], v};
}

Triple Limited(const Triple& pixel, const Row& row) {
    const int max = 2 * row.Mid() - 1;
    return {std::clamp(pixel[0], 0, max), std::clamp(pixel[1], 0, max), std::clamp(pixel[2], 0, max)};
}

Triple ToRGB(const Row& row, int x) {
    if (row.kind == YUV422 && row.depth == 8) {
        return ModelRGB(WithPairChroma(row, x));
    }
    const Triple pixel = row.kind == YUV422 ? WithPairChroma(row, x) : row.pixels[x];
    const int y = pixel[0], u = pixel[1] - row.Mid(), v = pixel[2] - row.Mid();
    if (row.kind == YUV422) {
        // Here the chroma terms are truncated before the sum, below after it. With y = 100, u
        // neutral and v = -1, red is 99 here and 98 there.
        return Limited({y + int(1.14 * v), y - int(0.394 * u + 0.581 * v), y + int(2.032 * u)}, row);
    }
    return Limited({int(y + 1.14 * v), int(y - 0.394 * u - 0.581 * v), int(y + 2.032 * u)}, row);
}

Triple ChangeKind(const Row& row, int x, Kind kind) {
    const Triple& pixel = row.pixels[x];
    // x ^ 1 is the other pixel of the pair. A last pixel without one is its own partner, so its
    // chroma averages to itself.
    const Triple& partner = row.pixels[std::min(x ^ 1, row.Width() - 1)];
    if (row.kind == Grey) {
        return kind == RGB ? Triple{pixel[0], pixel[0], pixel[0]} : Triple{pixel[0], row.Mid(), row.Mid()};
    }
    if (kind == Grey) {
        return {row.kind == RGB ? Rounded(ExactY(pixel), 65535) : pixel[0]};
    }
    if (kind == RGB) {
        return ToRGB(row, x);
    }
    if (row.kind != RGB) {
        const int chroma = 1 + x % 2;
        return kind == YUV444 ? WithPairChroma(row, x) : Triple{pixel[0], (pixel[chroma] + partner[chroma]) / 2};
    }
    if (kind == YUV422) {
        const Triple yuv = ModelYUV(pixel, partner);
        return {yuv[0], yuv[1 + x % 2]};
    }
    if (row.depth == 8) {
        return ModelYUV(pixel, pixel);
    }
    const double y = 0.587 * pixel[1] + 0.299 * pixel[0] + 0.114 * pixel[2];
    // WorkingDepth gives 10 for RGB above 8 bits going to 4:4:4 above 8 bits, hence the fixed
    // middle of 512. Red 1023 has y = 305.877, so U is 512 - 150 = 362.
    return Limited({int(y), 512 + int(0.492 * (pixel[2] - y)), 512 + int(0.877 * (pixel[0] - y))}, row);
}

/// The depth at which the arithmetic is done.
int WorkingDepth(const Row& row, TBufferPixelFormat source, Kind kind, int depth) {
    // Grey is worked out at the source's depth and rescaled afterwards; the 10 bit BGR format
    // going to 8 bits is reduced first.
    if (kind == Grey) {
        return source == ibpfBGR101010Packed_V2 && depth == 8 ? 8 : row.depth;
    }
    if (row.kind == Grey) {
        return depth;
    }
    // Working at 10 bits takes more than 8 on both sides. RGB to 4:2:2 is done at 8 even then, so
    // the lower bits of deep samples are lost and come back as zeros.
    return row.depth > 8 && depth > 8 && !(row.kind == RGB && kind == YUV422) ? 10 : 8;
}

/// The conversions that exchange the two orders of 4:2:2 at 8 bits, which skips an odd last pixel.
bool LeavesLastPixelUnflipped(const Row& row, TBufferPixelFormat source, const CImageLayout2D& destination) {
    switch (destination.GetFormat()) {
    case ibpfYUV422_UYVYPacked:
        return row.kind != YUV444 && source != ibpfYUV422Planar && source != ibpfYUV422_UYVY_10Packed;
    case ibpfYUV422_UYVY_10Packed:
        return row.kind == RGB || source == ibpfMono8;
    default:
        return source == ibpfYUV422_UYVY_10Packed && destination.GetFormat() == ibpfYUV422Packed;
    }
}

void FillX(const CImageLayout2D& source, CImageLayout2D& destination, int x, int y, int grey) {
    const auto from = source.GetFormat(), to = destination.GetFormat();
    // A grey source puts its value into the x byte and planar RGBx its fourth plane. Other sources
    // leave the byte as it was.
    if (to == ibpfRGBx888Packed && (KindOf(source) == Grey || from == ibpfRGBx888Planar)) {
        SetSampleAt(destination, 4 * x + 3, y, KindOf(source) == Grey ? grey : PlaneByte(source, 3, x, y));
    } else if (to == ibpfRGBx888Planar && from == ibpfRGBx888Packed) {
        PlaneByte(destination, 3, x, y) = SampleAt(source, 4 * x + 3, y);
    }
}

}  // namespace

void ModelConvert(const CImageLayout2D& source, CImageLayout2D& destination) {
    const int width = source.GetWidth();
    const Kind kind = KindOf(destination);
    const int depth = destination.GetFormatInfo().bitDepth;
    // With an even width this swaps value 0 with itself and does nothing; with an odd one Y and
    // chroma of the last pixel change places.
    const auto misflip = [&](Row& row) { std::swap(row.pixels.back()[0], row.pixels.back()[width % 2]); };

    for (int y = 0; y < source.GetHeight(); ++y) {
        Row row{KindOf(source), source.GetFormatInfo().bitDepth, {}};
        for (int x = 0; x < width; ++x) {
            row.pixels.push_back(ReadPixel(source, x, y));
        }
        if (source.GetFormat() == ibpfYUV422_UYVYPacked && kind != YUV444 &&
            destination.GetFormat() != ibpfYUV422_UYVY_10Packed) {
            misflip(row);
        }

        // ChangeKind looks at neighbouring pixels, so it reads from row while result is written.
        // When the kind stays the same, this copy is just rescaled.
        Row result = row;
        if (kind != row.kind) {
            Rescale(row, WorkingDepth(row, source.GetFormat(), kind, depth));
            // The new pixels are at the working depth, and the Rescale below has to start from
            // that.
            result.depth = row.depth;
            for (int x = 0; x < width; ++x) {
                result.pixels[x] = ChangeKind(row, x, kind);
            }
        }
        Rescale(result, depth);
        if (LeavesLastPixelUnflipped(row, source.GetFormat(), destination)) {
            misflip(result);
        }
        for (int x = 0; x < width; ++x) {
            WritePixel(destination, x, y, result.pixels[x]);
            FillX(source, destination, x, y, result.pixels[x][0]);
        }
    }
}

}  // namespace kq::test
