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

/// Adjustments that repeat along a row, laid out for the vector unit. T is std::uint8_t or std::uint16_t.
template <class T>
class GainOffset {
public:
    /// `period` holds one to four adjustments, with offsets within `max`. A step that can raise any sample of the
    /// period limits all of them to `max`.
    GainOffset(std::span<const Adjustment> period, T max);

    /// In place; the width counts samples. The products of the last `truncatedTail` samples of each row are truncated
    /// rather than rounded.
    Status Apply(Plane<T> samples, Size size, int truncatedTail = 0) const;

private:
    static constexpr int kLength = 768;  // a multiple of every period and every vector

    void ApplyToRun(T* samples, int first, int count, T rounding) const;

    struct Offsets {
        alignas(64) T add[kLength];
        alignas(64) T subtract[kLength];
        T limit;
    };

    Offsets m_before;
    alignas(64) T m_gains[kLength];
    Offsets m_after;
    T m_productLimit;
    bool m_neutral;
};

}  // namespace kq::prim
