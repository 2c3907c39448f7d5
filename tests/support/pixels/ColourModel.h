#pragma once

#include <algorithm>
#include <array>
#include <cmath>

/// The primitives' colour arithmetic, written down plainly.
namespace kq::test {

using Triple = std::array<int, 3>;

/// To nearest; the small addend keeps an exact half from falling short through binary fractions.
inline int Rounded(double value, int max = 255) {
    return std::clamp(static_cast<int>(std::floor(value + 0.5 + 1e-8)), 0, max);
}

inline double ExactY(const Triple& rgb) {
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}

/// The Y of the first pixel with the mean chroma of both.
inline Triple ModelYUV(const Triple& rgb, const Triple& partner) {
    const double y = (ExactY(rgb) + ExactY(partner)) / 2;
    return {Rounded(ExactY(rgb)), Rounded(128 + 0.492 * ((rgb[2] + partner[2]) / 2.0 - y)),
            Rounded(128 + 0.877 * ((rgb[0] + partner[0]) / 2.0 - y))};
}

inline Triple ModelRGB(const Triple& yuv) {
    const int y = yuv[0], u = yuv[1] - 128, v = yuv[2] - 128;
    return {Rounded(y + 1.140 * v), Rounded(y - 0.394 * u - 0.581 * v), Rounded(y + 2.032 * u)};
}

}  // namespace kq::test
