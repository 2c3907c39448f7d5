#pragma once

#include <array>
#include <memory>
#include <vector>

#include "chain/image/FltBase.h"

namespace kq {

enum class LUTMode { Interpolated, Gamma, Direct };
enum class LUTInterpolationMode { Threshold, Linear, Cubic };

struct TLUTFilterSettings {
    LUTMode mode = LUTMode::Interpolated;
    LUTInterpolationMode interpolationMode = LUTInterpolationMode::Linear;

    bool operator==(const TLUTFilterSettings&) const = default;
};

/// Maps each sample through a table, in place: LUT-0 serves mono images and mosaics, LUT-1 to LUT-3 serve red, green
/// and blue, or Y, U and V. A sample outside a table's levels keeps its value; results saturate at the format's depth.
class CFltLUT final : public CFltBase {
public:
    static constexpr std::size_t kTableCount = 4;
    /// The values of the four tables, then their levels. Outside the interpolated mode the levels are 0, 1, 2, ...
    using Tables = std::array<std::vector<std::int32_t>, 2 * kTableCount>;

    CFltLUT();

    bool NeedsOutputBuffer() const override { return false; }

    /// Cheap when both are what the worker has already.
    void SetTables(std::shared_ptr<const Tables> tables, TLUTFilterSettings settings);

private:
    /// One result for each value that a sample can have.
    template <class T>
    using FullTables = std::array<std::vector<T>, kTableCount>;

    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;
    bool CheckSettings(const LogMsgWriter& logger, const CImageLayout2D& image) const;
    template <class T>
    void Apply(const CImageLayout2D& image, FullTables<T>& full);
    template <class T>
    std::vector<T> Expand(std::size_t table, T max) const;

    std::shared_ptr<const Tables> m_pTables = std::make_shared<Tables>();
    TLUTFilterSettings m_settings;
    int m_expandedDepth = 0;  // that the full tables are for; each is built when it is first needed
    FullTables<std::uint8_t> m_byteTables;
    FullTables<std::uint16_t> m_wordTables;
};

}  // namespace kq
