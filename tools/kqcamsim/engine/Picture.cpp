/*
 * Makes the bytes of a frame from a Shot: the image, followed by tagged chunks if the payload type
 * holds them. A supplied image is used if there is one; otherwise a colour chart is painted that
 * moves with the frame number and reacts to exposure, gain and area. Painting goes from patch
 * colour to level, to quantised sample, to packed bytes. The size functions compute the same
 * layout without painting, so they and the code that builds the payload must be changed together.
 */
#include "kqcamsim/engine/Picture.h"

#include <cmath>
#include <map>

namespace kq::sim {
namespace {

using Layout = PixelFormat::Layout;
using Samples = std::vector<std::uint16_t>;

constexpr std::uint32_t kImageChunkId = 0x1000;
// A format of this many bits per pixel is taken to be packed, two samples in three bytes.
constexpr unsigned kPackedBits = 12;
constexpr std::size_t kPlanes = 3;

constexpr std::size_t kChartColumns = 6;
constexpr std::size_t kChartRows = 4;
constexpr std::size_t kPixelsPerFrame = 2;  ///< how fast the chart moves to the left
// Red, green and blue from the high byte down: 0x735244 has red 0x73, green 0x52 and blue 0x44.
constexpr std::uint32_t kChart[kChartRows][kChartColumns] = {
    {0x735244, 0xC29682, 0x627A9D, 0x576C43, 0x8580B1, 0x67BDAA},
    {0xD67E2C, 0x505BA6, 0xC15A63, 0x5E3C6C, 0x9DBC40, 0xE0A32E},
    {0x383D96, 0x469449, 0xAF363C, 0xE7C71F, 0xBB5695, 0x0885A1},
    {0xF3F3F3, 0xC8C8C8, 0xA0A0A0, 0x7A7A7A, 0x555555, 0x343434},
};

/// The level, from 0 to 1, of one sample of a patch.
double Level(const Shot& shot, std::uint32_t colour, char sample) {
    // Exposure acts linearly and gain in decibels of amplitude: twice the nominal time doubles the
    // level, and 20 dB makes it ten times as high.
    const double brightness = shot.exposureUs / kNominalExposureUs * std::pow(10, shot.gainDb / 20);
    const auto exposed = [&](int shift) {
        // Clipped before the tone table sees it, so the table only gets levels up to 1. A value of
        // 0xC8 is 0.78; at double brightness it becomes 1.
        const double level = std::min((colour >> shift & 0xFF) / 255.0 * brightness, 1.0);
        return shot.tone ? shot.tone(level) : level;
    };
    const double red = exposed(16);
    const double green = exposed(8);
    const double blue = exposed(0);
    const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    // clang-format off
    switch (sample) {
    case 'R': return red;
    case 'G': return green;
    case 'B': return blue;
    // Colour differences are centred on 0.5, so a grey patch gives 0.5 for both. The factors keep
    // the results within about 0 to 1.
    case 'U': return 0.5 + 0.564 * (blue - luminance);
    case 'V': return 0.5 + 0.713 * (red - luminance);
    case 'A': return 1;
    default:  return luminance;
    }
    // clang-format on
}

// At depth 8 a level of 0.5 is 127.5, which rounds to 128. For the signed sample 'S', flipping the
// top bit equals subtracting half the range in two's complement, so that 128 becomes 0 and 0
// becomes -128.
std::uint16_t Quantise(double level, char sample, unsigned depth) {
    const auto value = static_cast<std::uint16_t>(std::lround(std::clamp(level, 0.0, 1.0) * ((1 << depth) - 1)));
    return sample == 'S' ? value ^ 1 << (depth - 1) : value;
}

/// Paints the chart. Its lines are of a few kinds only, so each kind is worked out once and then copied.
class ChartPainter {
public:
    // Keeps references only, so the shot must outlive the painter.
    explicit ChartPainter(const Shot& shot)
        : m_shot(shot), m_leader(shot.leader), m_format(FindPixelFormat(shot.leader.pixelFormat)) {}

    Bytes Paint() const {
        Bytes image;
        image.reserve(m_shot.PayloadSize());
        // With an odd width and no padding, a line ends in the middle of a byte. Two lines of 3
        // packed samples take 9 bytes together, but would take 10 if each were packed by itself.
        if (IsPacked() && m_leader.width % 2 != 0 && m_leader.paddingX == 0) {
            PaintAcrossLineEnds(image);
        } else {
            PaintLineByLine(image);
        }
        return image;
    }

private:
    /// The row of the chart, and the samples that a line repeats.
    using LineKind = std::pair<std::size_t, std::string_view>;

    bool IsPacked() const { return gev::BitsPerPixel(m_format.code) == kPackedBits; }

    LineKind KindOf(std::size_t line, std::size_t plane) const {
        // Rows are placed on the sensor, not in the area: on a sensor 400 lines high, an offset of
        // 100 starts in row 1. The last modulo wraps lines that lie past the sensor's end.
        const std::size_t row = (m_leader.offsetY + line) * kChartRows / m_shot.sensorHeight % kChartRows;
        switch (m_format.layout) {
        case Layout::Mosaic:
            // Even lines take the first two samples of the mosaic and odd lines the last two.
            // Lines count from the top of the area, so the offset does not shift the mosaic.
            return {row, m_format.samples.substr(line % 2 * 2, 2)};
        case Layout::Planar:
            return {row, m_format.samples.substr(plane, 1)};
        default:
            return {row, m_format.samples};
        }
    }

    // Adds to the samples without clearing them, which lets the caller gather several lines. A
    // pattern may have at most four samples, the room that each column has.
    void AppendSamples(const LineKind& kind, Samples& samples) const {
        const auto& [row, pattern] = kind;
        std::array<std::array<std::uint16_t, 4>, kChartColumns> values{};
        for (std::size_t column = 0; column < kChartColumns; ++column) {
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                values[column][i] =
                    Quantise(Level(m_shot, kChart[row][column], pattern[i]), pattern[i], m_format.depth);
            }
        }
        const bool isSingle = m_format.layout != Layout::Interleaved || IsPacked();
        // Samples above 8 bits take 16, so 24 bits per pixel at depth 8 make 3 samples, and 48
        // bits at depth 12 also make 3.
        const std::size_t perPixel = isSingle ? 1 : gev::BitsPerPixel(m_format.code) / (m_format.depth > 8 ? 16 : 8);
        const std::size_t left = m_leader.offsetX + m_shot.number * kPixelsPerFrame;
        for (std::size_t i = 0; i < m_leader.width * perPixel; ++i) {
            // On a sensor 600 pixels wide, pixel 100 lies in column 1. The modulo lets the chart
            // come round again as frame numbers grow.
            const std::size_t column = (left + i / perPixel) * kChartColumns / m_shot.sensorWidth % kChartColumns;
            // The pattern runs on across pixels, so four samples at two per pixel cover a pair of
            // pixels.
            samples.push_back(values[column][i % pattern.size()]);
        }
    }

    void Pack(const Samples& samples, Bytes& bytes) const {
        os::ByteWriter writer(bytes, std::endian::little);
        if (!IsPacked()) {
            for (const std::uint16_t sample : samples) {
                writer.Unsigned(sample, m_format.depth > 8 ? 2 : 1);
            }
            return;
        }
        // Two samples in three bytes: the high bits of each, and between them the low bits of both.
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            // Samples 0xABC and 0x123 become the bytes 0xAB, 0x3C, 0x12. A last sample without a
            // partner takes two bytes, with the upper half of the second one zero.
            const bool hasSecond = i + 1 < samples.size();
            const std::uint16_t second = hasSecond ? samples[i + 1] : 0;
            writer.U8(samples[i] >> 4).U8((samples[i] & 0xF) | (second & 0xF) << 4);
            if (hasSecond) {
                writer.U8(second >> 4);
            }
        }
    }

    void PaintLineByLine(Bytes& image) const {
        std::map<LineKind, Bytes> lines;
        // Planes follow one another whole; they are not mixed line by line.
        for (std::size_t plane = 0; plane < (m_format.layout == Layout::Planar ? kPlanes : 1); ++plane) {
            for (std::size_t y = 0; y < m_leader.height; ++y) {
                const LineKind kind = KindOf(y, plane);
                Bytes& line = lines[kind];
                // An empty entry means that this kind has not been painted yet. The padding is
                // part of the stored line, so each copy brings it along.
                if (line.empty()) {
                    Samples samples;
                    AppendSamples(kind, samples);
                    Pack(samples, line);
                    line.resize(line.size() + m_leader.paddingX);
                }
                image.insert(image.end(), line.begin(), line.end());
            }
        }
    }

    /// Where a pair of packed samples straddles two lines.
    void PaintAcrossLineEnds(Bytes& image) const {
        Samples samples;
        for (std::size_t y = 0; y < m_leader.height; ++y) {
            // All lines are gathered before packing, so that a pair can take its second sample
            // from the next line.
            AppendSamples(KindOf(y, 0), samples);
        }
        Pack(samples, image);
    }

    const Shot& m_shot;
    const gev::Leader& m_leader;
    const PixelFormat& m_format;
};

/// Ends the chunk that began at `start`.
void AppendChunkTag(Bytes& payload, std::size_t start, std::uint32_t id) {
    // Padding comes before the size is taken, so the tag's size includes it. The tag stands behind
    // its data, and the start must itself be on a word boundary for the rounding to fit the chunk.
    payload.resize(gev::RoundUpToWord(payload.size()));
    const auto size = static_cast<std::uint32_t>(payload.size() - start);
    os::ByteWriter(payload, gev::kWireOrder).U32(id).U32(size);
}

}  // namespace

std::size_t Shot::ImageSize() const {
    if (leader.paddingX == 0) {
        return leader.ImageSize(leader.height);
    }
    // Each padded line, of each plane, begins on a byte.
    const bool isPlanar = FindPixelFormat(leader.pixelFormat).layout == Layout::Planar;
    // One line's size already holds one padding; a planar image has two more per line. With a
    // padding of 4 that adds 8 bytes for each line of height.
    return (leader.ImageSize(1) + (isPlanar ? (kPlanes - 1) * leader.paddingX : 0)) * leader.height;
}

std::size_t Shot::PayloadSize() const {
    if (!gev::HoldsChunks(leader.type)) {
        return ImageSize();
    }
    // Follows the steps of building the payload: each part is rounded up to a word and then gets a
    // tag, beginning with the image.
    std::size_t size = gev::RoundUpToWord(ImageSize()) + gev::kChunkTagSize;
    for (const Chunk& chunk : chunks) {
        size += gev::RoundUpToWord(chunk.data.size()) + gev::kChunkTagSize;
    }
    return size;
}

std::shared_ptr<const Bytes> Develop(const Shot& shot) {
    const bool holdsChunks = gev::HoldsChunks(shot.leader.type);
    // An image that already fits is shared, not copied. With chunks a copy is needed, because tags
    // and data are added behind it.
    if (shot.image && shot.image->size() == shot.ImageSize() && !holdsChunks) {
        return shot.image;
    }
    Bytes payload = shot.image ? *shot.image : ChartPainter(shot).Paint();
    // Cuts a supplied image that is too long and fills up one that is too short with zeros, so the
    // payload keeps the size worked out for the shot.
    payload.resize(shot.ImageSize());
    if (holdsChunks) {
        // The image is the first chunk, so it starts at 0; each later chunk starts where the tag
        // before it ended.
        AppendChunkTag(payload, 0, kImageChunkId);
        for (const Shot::Chunk& chunk : shot.chunks) {
            const std::size_t start = payload.size();
            payload.insert(payload.end(), chunk.data.begin(), chunk.data.end());
            AppendChunkTag(payload, start, chunk.id);
        }
    }
    return std::make_shared<const Bytes>(std::move(payload));
}

}  // namespace kq::sim
