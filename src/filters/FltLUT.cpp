/*
 * Maps samples through tables that hold one result for every value a sample can have. DoExecute
 * checks the settings and drops stale tables; Apply has Expand build the lacking ones from the
 * caller's lists, then runs MapRows on bands of rows. Built tables are kept from image to image,
 * and an empty one counts as not yet built.
 */
#include "filters/FltLUT.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "filters/Bands.h"
#include "filters/convert/Strip.h"
#include "foundation/LogMsgWriter.h"
#include "primitives/LookUp.h"

namespace kq {
namespace {

constexpr PrimitiveCall kCall{"kq::ippLUTFunctionCall", "pFn"};
constexpr auto kTooFewLevels = static_cast<prim::Status>(-106);
constexpr std::size_t kCostPerByte = 4;

/// Pairs of a level and its value, of which there are at least two.
struct Curve {
    std::span<const std::int32_t> levels;
    std::span<const std::int32_t> values;

    /// The value for `x`, which lies between the levels `segment` and `segment + 1`.
    double At(int x, std::size_t segment, LUTInterpolationMode interpolation) const {
        if (interpolation == LUTInterpolationMode::Threshold) {
            return values[segment];
        }
        if (interpolation == LUTInterpolationMode::Cubic) {
            const std::size_t count = std::min<std::size_t>(levels.size(), 4);
            // Starts one point before the segment, but shifts inward at the curve's ends: with 6
            // levels, segment 0 starts at point 0, and segment 4 at point 2 instead of 3. The
            // inner min keeps the unsigned subtraction from wrapping.
            const std::size_t first = std::min(segment - std::min<std::size_t>(segment, 1), levels.size() - count);
            const auto nearest = levels.subspan(first, count);
            // Equal levels would make a denominator zero, so points that do not strictly rise, or
            // only two points, get the straight line below.
            if (count > 2 && std::ranges::adjacent_find(nearest, std::greater_equal()) == nearest.end()) {
                return Polynomial(x, first, count);
            }
        }
        // Subtracting as doubles avoids 32-bit overflow. Plot passes an x below the segment's
        // upper level and not below its lower one, so run is positive.
        const double rise = static_cast<double>(values[segment + 1]) - values[segment];
        const double run = static_cast<double>(levels[segment + 1]) - levels[segment];
        return values[segment] + rise * (static_cast<double>(x) - levels[segment]) / run;
    }

    /// Through `count` points whose levels all differ.
    double Polynomial(double x, std::size_t first, std::size_t count) const {
        // Lagrange's form: each value has a weight that is 1 at its own level and 0 at the others.
        // For levels 0, 2, 4 and values 0, 4, 16, x = 3 gives 0 + 3 + 6 = 9.
        double sum = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            double numerator = values[i];
            double denominator = 1;
            for (std::size_t j = first; j < first + count; ++j) {
                numerator *= i == j ? 1 : x - levels[j];
                denominator *= i == j ? 1 : static_cast<double>(levels[i]) - levels[j];
            }
            sum += numerator / denominator;
        }
        return sum;
    }
};

/// Levels that do not rise are skipped.
template <class T>
void Plot(const Curve& curve, LUTInterpolationMode interpolation, T max, std::vector<T>& table) {
    // Halves go up, so 2.5 becomes 3. The clamp catches a cubic that overshoots.
    const auto saturated = [max](double value) {
        return static_cast<T>(std::clamp<double>(std::floor(value + 0.5), 0, max));
    };
    const int size = static_cast<int>(table.size());
    const int last = curve.levels.back();
    int x = std::max(curve.levels.front(), 0);
    for (std::size_t segment = 0; segment + 1 < curve.levels.size(); ++segment) {
        // x only moves forward, which is what skips falling levels. For 0, 50, 40, 80 the first
        // segment fills 0 to 49, the second nothing, and the third 50 to 79, interpolating between
        // 40 and 80.
        for (const int end = std::min({curve.levels[segment + 1], last, size}); x < end; ++x) {
            table[x] = saturated(curve.At(x, segment, interpolation));
        }
    }
    // The loop stops short of the last level, which gets its value here. Entries outside the
    // levels keep what Expand put there.
    if (last >= 0 && last < size) {
        table[last] = saturated(curve.values.back());
    }
}

void LookUp(const std::vector<std::uint8_t>& table, std::uint8_t* samples, int count) {
    prim::LookUpRow(std::span(table).first<UINT8_MAX + 1>(), samples, count);
}

void LookUp(const std::vector<std::uint16_t>& table, std::uint16_t* samples, int count) {
    prim::LookUpRow(table, samples, count);
}

/// `tables` has one for each channel.
template <class T>
prim::Status MapRows(const convert::Strip& rows, std::span<const std::vector<T>> tables) {
    const prim::Channels<T> image = rows.Channels<T>();
    const prim::Status status = image.Check(rows.size);
    if (status != prim::Status::Ok) {
        return status;
    }
    if (image.count == 1) {
        for (int y = 0; y < rows.size.height; ++y) {
            LookUp(tables[0], image.planes[0].Row(y), rows.size.width);
        }
        return status;
    }
    prim::RunBuffer<T> buffer;
    prim::ForEachRun(rows.size, [&](prim::Run run) {
        const prim::ChannelRows<T> channels = prim::ReadRun(image, run, buffer);
        for (int channel = 0; channel < image.count; ++channel) {
            LookUp(tables[channel], channels[channel], run.count);
        }
        prim::WriteRun(image, run, channels);
    });
    return status;
}

}  // namespace

CFltLUT::CFltLUT() : CFltBase("LUT", false) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
        ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed});
    // clang-format on
}

// Compares the pointer, not the contents, so changed entries are noticed only in a new object.
// Depth 0 makes the next DoExecute discard the expanded tables.
void CFltLUT::SetTables(std::shared_ptr<const Tables> tables, TLUTFilterSettings settings) {
    if (tables != m_pTables || settings != m_settings) {
        m_pTables = std::move(tables);
        m_settings = settings;
        m_expandedDepth = 0;
    }
}

CImageLayout2D* CFltLUT::DoExecute(CBufferInstaller& driver, CRequestMemory&, CImageLayout2D& input) {
    if (CheckSettings(driver.Logger(), input)) {
        const int depth = input.GetFormatInfo().bitDepth;
        // A table saturates at its depth's maximum, so one for 10 bits, ending at 1023, cannot
        // serve 12 bits, although both use words.
        if (std::exchange(m_expandedDepth, depth) != depth) {
            m_byteTables = {};
            m_wordTables = {};
        }
        depth > 8 ? Apply(input, m_wordTables) : Apply(input, m_byteTables);
    }
    return &input;
}

bool CFltLUT::CheckSettings(const LogMsgWriter& logger, const CImageLayout2D& image) const {
    const int pixelBytes = image.GetFormatInfo().bytesPerPixel;
    const char* function = pixelBytes == 3   ? "kq::CFltLUT::Process_8u_C3_Data"
                           : pixelBytes == 6 ? "kq::CFltLUT::Process_16u_C3_Data"
                                             : "kq::CFltLUT::DoExecute";
    const auto [mode, interpolation] = m_settings;
    if (mode < LUTMode::Interpolated || mode > LUTMode::Direct) {
        logger.logError("%s(%d): Unsupported LUT mode(%d).\n", function, __LINE__, static_cast<int>(mode));
        return false;
    }
    // The interpolation matters in this mode only; the other modes accept any value of it.
    if (mode == LUTMode::Interpolated &&
        (interpolation < LUTInterpolationMode::Threshold || interpolation > LUTInterpolationMode::Cubic)) {
        logger.logError("%s(%d): Unsupported LUT interpolation mode(%d).\n", function, __LINE__,
                        static_cast<int>(interpolation));
        return false;
    }
    return true;
}

template <class T>
void CFltLUT::Apply(const CImageLayout2D& image, FullTables<T>& full) {
    const std::size_t count = image.GetChannelCountOfLayout();
    const std::size_t first = count == 1 ? 0 : 1;
    // The tables are complete before the bands start, which then only read them. One empty table
    // leaves the whole image unchanged, not just its own channel.
    for (std::size_t table = first; table < first + count; ++table) {
        if (full[table].empty()) {
            full[table] = Expand(table, MaxSampleOf<T>(image));
        }
        if (full[table].empty()) {
            return;
        }
    }
    const auto strip = convert::Strip::Of(image);
    ForEachBand(kCall, strip.size.width > 0 ? strip.size.height : 0, kCostPerByte * image.GetDefaultLinePitch(0),
                [&](prim::RowBand band) {
                    return MapRows<T>(strip.Rows(band.begin, band.Count()), std::span(full).subspan(first, count));
                });
}

/// Empty for a table without entries.
template <class T>
std::vector<T> CFltLUT::Expand(std::size_t table, T max) const {
    const bool interpolated = m_settings.mode == LUTMode::Interpolated;
    const std::span values = (*m_pTables)[table];
    const std::span levels = (*m_pTables)[kTableCount + table];
    const std::size_t count = interpolated ? std::min(values.size(), levels.size()) : values.size();
    if (count == 0) {
        return {};
    }
    // A single entry is an error in every mode, since a curve needs two points; a table without
    // entries is not.
    kCall.Check(count < 2 ? kTooFewLevels : prim::Status::Ok);

    std::vector<T> full(std::size_t{std::numeric_limits<T>::max()} + 1);
    // Starting from the identity lets samples that no entry covers keep their value.
    std::iota(full.begin(), full.end(), T{0});
    if (interpolated) {
        Plot({levels.first(count), values.first(count)}, m_settings.interpolationMode, max, full);
    } else {
        // Entry i is the result for sample i. In 8 bits the values 300 and -5 turn 0 into 255 and
        // 1 into 0, while 2 stays 2.
        std::ranges::transform(values.first(std::min(count, full.size())), full.begin(),
                               [max](std::int32_t value) { return static_cast<T>(std::clamp<int>(value, 0, max)); });
    }
    return full;
}

}  // namespace kq
