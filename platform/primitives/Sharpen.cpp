/*
 * Sharpens the rows of one band, reading the neighbours from the source and writing only to the
 * destination, so bands can be done independently. Border pixels are copied; inner ones go through
 * a filter loop over bytes. Pixels of four bytes take a detour through a small buffer, so that the
 * destination keeps its fourth bytes.
 */
#include "primitives/Sharpen.h"

#include <algorithm>

#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

using Byte = std::uint8_t;

template <int kStep>
void SharpenSamples(const Byte* centre, int pitch, Byte* results, int count) {
    const Byte* above = centre - pitch;
    const Byte* below = centre + pitch;
    VectorLoop(count, [=](int i) {
        const auto three = [i](const Byte* row) { return row[i - kStep] + row[i] + row[i + kStep]; };
        // The three sums include the centre once, so this is 16 * centre less the eight
        // neighbours, plus 4 for rounding. It lies between -2036 and 4084 and fits 16 bits. A
        // centre of 100 among neighbours of 80 gives 964 >> 3 = 120.
        const auto eighths =
            static_cast<std::int16_t>(17 * centre[i] - three(above) - three(centre) - three(below) + 4);
        results[i] = static_cast<Byte>(std::clamp<std::int16_t>(static_cast<std::int16_t>(eighths >> 3), 0, UINT8_MAX));
    });
}

void SharpenColours(const Byte* centre, int pitch, Byte* results, int count) {
    // A multiple of 4, so that no pixel is split between two chunks.
    constexpr int kChunk = 4096;
    constexpr std::uint32_t kFourthByte = 0xFF000000;
    alignas(64) Byte chunk[kChunk];
    for (int start = 0; start < count; start += kChunk) {
        const int samples = std::min(kChunk, count - start);
        SharpenSamples<4>(centre + start, pitch, chunk, samples);
        VectorLoop(samples / 4, [sharp = &chunk[0], pixels = results + start](int x) {
            std::uint32_t colours;
            std::uint32_t pixel;
            std::memcpy(&colours, sharp + 4 * x, sizeof colours);
            std::memcpy(&pixel, pixels + 4 * x, sizeof pixel);
            pixel = (pixel & kFourthByte) | (colours & ~kFourthByte);
            std::memcpy(pixels + 4 * x, &pixel, sizeof pixel);
        });
    }
}

}  // namespace

Status Sharpen(Plane<Byte> source, Plane<Byte> destination, Size size, int step, RowBand band) {
    const int rowBytes = size.width * step;
    const Status status = CheckAll({rowBytes, size.height}, source, destination);
    for (int y = band.begin; status == Status::Ok && y < band.end; ++y) {
        const Byte* from = source.Row(y);
        Byte* to = destination.Row(y);
        // Without a pixel on every side there is nothing to filter, so the whole row is copied,
        // fourth bytes included.
        if (y == 0 || y == size.height - 1 || size.width < 3) {
            std::copy_n(from, rowBytes, to);
            continue;
        }
        std::copy_n(from, step, to);
        (step == 1 ? SharpenSamples<1> : SharpenColours)(from + step, source.pitch, to + step, rowBytes - 2 * step);
        std::copy_n(from + rowBytes - step, step, to + rowBytes - step);
    }
    return status;
}

}  // namespace kq::prim
