#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "filters/FltLUT.h"

/// Full tables, with one output value for each input value. Results are truncated, not rounded.
namespace kq {

/// The depths of a table's input and output.
class LUTMapping {
public:
    /// The value of "LUTMappingSoftware" or "LUTMappingHardware".
    static constexpr int32_t Code(int inputBits, int outputBits) { return inputBits << 16 | outputBits; }

    /// No image is deeper than 16 bits, so no table is either.
    explicit LUTMapping(int32_t code) : m_inputBits(Depth(code >> 16)), m_outputBits(Depth(code)) {}

    int Size() const { return 1 << m_inputBits; }
    int MaxInput() const { return Size() - 1; }
    int MaxOutput() const { return (1 << m_outputBits) - 1; }

private:
    static int Depth(int32_t field) { return std::clamp(field & 31, 1, 16); }

    int m_inputBits;
    int m_outputBits;
};

enum class GammaMode { Standard, LinearStart };

struct GammaCurve {
    double gamma = 1.0;
    double alpha = 0.0;
    GammaMode mode = GammaMode::Standard;
    int startThreshold = 1;  ///< where the linear start ends; at least 1
};

std::vector<int32_t> CalculateGammaLUT(const GammaCurve& curve, LUTMapping mapping);

/// Outside the points the table is the identity, scaled to the output range. Only the linear mode gives the last point
/// its own output.
std::vector<int32_t> CalculateInterpolatedLUT(std::span<const int32_t> inputs, std::span<const int32_t> outputs,
                                              LUTInterpolationMode interpolation, LUTMapping mapping);

}  // namespace kq
