#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kq {

/// Indexes whatever is kept per colour.
enum BayerColor { bcRed, bcGreen, bcBlue };

template <class T>
using PerColor = std::array<T, 3>;

/// What the workers of one Bayer step hand to the demosaic kernels. A worker writes it before each conversion and no
/// lock guards it, so conversions through one step must not overlap.
struct BayerConversionParams {
    /// Bits of `processorFlags`, which select the fixed-point kernels.
    static constexpr std::uint32_t kFlagMMX = 1U << 23;
    static constexpr std::uint32_t kFlagSSE2 = 1U << 26;

    BayerConversionParams() { BuildGainLUTs(8); }

    /// Fills each table with value * gain + offset, truncated and limited to the range of such samples.
    void BuildGainLUTs(int bits);

    /// Then no table is used, and so the offsets have no effect.
    bool HasUnitGains() const { return gains == PerColor<double>{1.0, 1.0, 1.0}; }

    int startColumn = 0;
    int startRow = 0;
    PerColor<std::vector<std::uint16_t>> gainTables;
    int tableBitDepth = 0;
    PerColor<double> gains{1.0, 1.0, 1.0};
    PerColor<double> offsets{};
    double uWeight = 1.0;
    double vWeight = 1.0;
    int parity = 0;
    std::uint32_t processorFlags = 0;  ///< the driver leaves it 0: the fixed-point kernels give other pixels
};

}  // namespace kq
