#pragma once

#include <vector>

#include "support/pixels/ColourModel.h"

namespace kq::test {

using Gains = std::array<double, 3>;

/// The demosaic rules for one pixel at a time, with every edge case spelled out. Colours are red, green, blue.
struct BayerModel {
    int width;
    int height;
    int parity;
    int bitDepth;
    std::vector<int> samples;

    Triple Linear(int x, int y) const;
    Triple EdgeSensing(int x, int y) const;
    Triple LinearPacked(int x, int row, const Gains& gains) const;
    Triple PackedInterpolation(int x, int row, const Gains& gains) const;
    int Grey(int x, int y) const;
    Triple FixedPointColour(int x, int y, const Gains& gains) const;
    int FixedPointLuma(int x, int y, const Gains& gains) const;
    /// Multiplies the samples, as is done before edge sensing.
    void ApplyGains(const Gains& gains);

    int At(int x, int y) const { return samples.at(y * width + x); }
    int ColourAt(int x, int y) const;
    /// The colour that the row holds besides green.
    int RowColour(int y) const { return ColourAt(0, y) == 1 ? ColourAt(1, y) : ColourAt(0, y); }
    int Max() const { return (1 << bitDepth) - 1; }
};

}  // namespace kq::test
