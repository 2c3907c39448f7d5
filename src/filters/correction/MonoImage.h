#pragma once

#include <array>

#include "chain/image/ImageLayout.h"
#include "primitives/Plane.h"

/// What the correcting workers have in common: they work on the sensor's own samples.
namespace kq {

/// Calls function(plane) with the image's samples as bytes or as words.
template <class Function>
void WithMonoSamples(const CImageLayout2D& image, const Function& function) {
    if (image.GetFormatInfo().bitDepth > 8) {
        function(prim::Plane<uint16_t>{reinterpret_cast<uint16_t*>(image.GetData()), image.GetLinePitch()});
    } else {
        function(prim::Plane<uint8_t>{image.GetData(), image.GetLinePitch()});
    }
}

/// Nothing for an image that is no mosaic.
inline std::optional<int> ParityOf(const CImageLayout2D& image) {
    const int parity = image.GetAttribute(ilaBayerParity).value_or(bmpUndefined);
    return parity >= bmpGR && parity <= bmpGB ? std::optional(parity) : std::nullopt;
}

/// For each pixel, the truncated mean of all pixels of its colour: red, green or blue, or without a parity grey.
class ColourMeans {
public:
    template <class T>
    ColourMeans(prim::Plane<T> samples, prim::Size size, std::optional<int> parity) {
        std::array<uint64_t, kCells> sums{};
        std::array<uint64_t, kCells> counts{};
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const int colour = ColourOf(CellOf(x, y), parity);
                sums[colour] += samples.Row(y)[x];
                ++counts[colour];
            }
        }
        for (int cell = 0; cell < kCells; ++cell) {
            const int colour = ColourOf(cell, parity);
            m_means[cell] = counts[colour] != 0 ? static_cast<uint32_t>(sums[colour] / counts[colour]) : 0;
        }
    }

    uint32_t At(int x, int y) const { return m_means[CellOf(x, y)]; }

private:
    static constexpr int kCells = 4;

    static int CellOf(int x, int y) { return (x & 1) | (y & 1) << 1; }
    /// The codes 0 and 3 are the two greens.
    static int ColourOf(int cell, std::optional<int> parity) { return parity ? (*parity ^ cell) % 3 : 0; }

    std::array<uint32_t, kCells> m_means{};
};

}  // namespace kq
