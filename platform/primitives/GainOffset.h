#pragma once

#include <span>

#include "primitives/Plane.h"

namespace kq::prim {

/// What happens to a sample, in this order; each step saturates.
struct Adjustment {
    static constexpr int kUnitGain = 16;

    int offsetBefore = 0;
    int gain = kUnitGain;  ///< in sixteenths, at most 255
    int offsetAfter = 0;

    bool operator==(const Adjustment&) const = default;
};

/// A period of adjustments, repeated for the vector unit.
template <class T>
struct AdjustmentTables {
    static constexpr int kLength = 192;  // a multiple of every period and every vector

    struct Offsets {
        alignas(64) T add[kLength];
        alignas(64) T subtract[kLength];
        T limit;
        bool used;
    };

    Offsets before;
    alignas(64) T gains[kLength];
    Offsets after;
    T productLimit;
    /// From this sample up every product is at the limit. 0 unless it fits 15 bits, and its own products 16.
    T saturation;
    int period;
};

/// Adjustments that repeat along a row. T is std::uint8_t or std::uint16_t.
template <class T>
class GainOffset {
public:
    /// `period` holds one to four adjustments, with offsets within `max`, which is 255 for bytes.
    /// A step that can raise any sample of the
    /// period limits all of them to `max`.
    GainOffset(std::span<const Adjustment> period, T max);

    /// In place; the width counts samples. The products of the last `truncatedTail` samples of each row are truncated
    /// rather than rounded.
    Status Apply(Plane<T> samples, Size size, int truncatedTail = 0) const;

private:
    AdjustmentTables<T> m_tables;
    bool m_neutral;
};

}  // namespace kq::prim
