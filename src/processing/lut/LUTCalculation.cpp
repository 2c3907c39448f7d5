/*
 * Calculates full lookup tables from a gamma curve or from value pairs. Both functions fill a
 * TableWriter strictly from index 0 upwards, each step continuing where the last one stopped, and
 * Finish completes the table with the function that holds for the rest. The order of the FillTo
 * calls therefore decides which rule an index gets: the first to reach it wins.
 */
#include "processing/lut/LUTCalculation.h"

#include <cmath>

namespace kq {
namespace {

/// Fills a table from its start, and never beyond its end.
class TableWriter {
public:
    explicit TableWriter(LUTMapping mapping) : m_mapping(mapping) { m_table.reserve(mapping.Size()); }

    // The index to be filled next, which is also the number of entries so far.
    int64_t Next() const { return std::ssize(m_table); }

    /// Appends valueAt(index), truncated and limited, for each index below `end` that has no entry yet.
    template <class Function>
    void FillTo(int64_t end, const Function& valueAt) {
        // An end at or below Next() adds nothing, so points out of order or beyond the table do no
        // harm to its size.
        while (Next() < std::min<int64_t>(end, m_mapping.Size())) {
            const double value = valueAt(static_cast<double>(Next()));
            // Written as "value > 0" so that a NaN becomes 0 as well as a negative value.
            m_table.push_back(value > 0 ? static_cast<int32_t>(std::min<double>(value, m_mapping.MaxOutput())) : 0);
        }
    }

    template <class Function>
    std::vector<int32_t> Finish(const Function& valueAt) {
        FillTo(m_mapping.Size(), valueAt);
        return std::move(m_table);
    }

private:
    LUTMapping m_mapping;
    std::vector<int32_t> m_table;
};

/// The segment from point j - 1 to point j.
struct Segment {
    std::span<const int32_t> in;
    std::span<const int32_t> out;
    size_t j;

    bool IsLast() const { return j + 1 == in.size(); }
    int64_t Width() const { return int64_t{in[j]} - in[j - 1]; }
};

void WriteLinear(TableWriter& table, const Segment& segment) {
    const auto& [in, out, j] = segment;
    const double rise = static_cast<double>(out[j]) - out[j - 1];
    const double slope = segment.Width() != 0 ? rise / static_cast<double>(segment.Width()) : 0.0;
    // From (50, 100) to (150, 0) the slope is -1 and the offset 150, so input 100 gives 50.
    const double offset = out[j] - slope * in[j];
    table.FillTo(int64_t{in[j]} + (segment.IsLast() ? 1 : 0), [&](double x) { return offset + x * slope; });
}

void WriteCubic(TableWriter& table, const Segment& segment) {
    const auto& [in, out, j] = segment;
    const double y1 = out[j - 1];
    const double y2 = out[j];
    // The first and last segments lack an outer neighbour, so one is extended in a straight line:
    // outputs 10 and 30 give -10 before them.
    const double y0 = j == 1 ? 2 * y1 - y2 : out[j - 2];
    const double y3 = segment.IsLast() ? 2 * y2 - y1 : out[j + 1];
    const double a0 = y3 - y2 - y0 + y1;
    const double a1 = y0 - y1 - a0;
    const double a2 = y2 - y0;
    const int64_t start = table.Next();
    // A width of zero or less fills nothing, so the division by it is never reached.
    table.FillTo(start + segment.Width(), [&](double x) {
        const double u = (x - static_cast<double>(start)) / static_cast<double>(segment.Width());
        const double square = u * u;
        return a0 * u * square + a1 * square + a2 * u + y1;
    });
}

}  // namespace

std::vector<int32_t> CalculateGammaLUT(const GammaCurve& curve, LUTMapping mapping) {
    const auto corrected = [&](double x) {
        const double power = std::pow(x / mapping.MaxInput(), 1 / curve.gamma);
        return std::trunc((power * (1 + curve.alpha) - curve.alpha) * mapping.MaxOutput());
    };
    TableWriter table(mapping);
    if (curve.mode == GammaMode::LinearStart) {
        // The line ends at the truncated gamma value. For 8 bits, gamma 2, alpha 0 and threshold
        // 12, that is 55; the slope is 55 / 12, and input 6 gives 27 where the curve alone would
        // give 39.
        const double slope = corrected(curve.startThreshold) / curve.startThreshold;
        table.FillTo(curve.startThreshold, [slope](double x) { return x * slope; });
    }
    return table.Finish(corrected);
}

std::vector<int32_t> CalculateInterpolatedLUT(std::span<const int32_t> inputs, std::span<const int32_t> outputs,
                                              LUTInterpolationMode interpolation, LUTMapping mapping) {
    const size_t count = std::min(inputs.size(), outputs.size());
    const double scale = static_cast<double>(mapping.MaxOutput()) / mapping.MaxInput();
    const auto identity = [scale](double x) { return x * scale; };
    TableWriter table(mapping);
    // Without any points this adds nothing, the loop is skipped, and Finish makes the whole table
    // the identity.
    table.FillTo(count != 0 ? inputs[0] : 0, identity);
    for (size_t j = 1; j < count; ++j) {
        const Segment segment{inputs.first(count), outputs.first(count), j};
        switch (interpolation) {
        case LUTInterpolationMode::Threshold:
            table.FillTo(inputs[j], [&](double) { return outputs[j - 1]; });
            break;
        case LUTInterpolationMode::Linear:
            WriteLinear(table, segment);
            break;
        case LUTInterpolationMode::Cubic:
            WriteCubic(table, segment);
            break;
        }
    }
    return table.Finish(identity);
}

}  // namespace kq
