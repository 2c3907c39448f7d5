#pragma once

#include <array>
#include <vector>

#include "primitives/Parallel.h"
#include "primitives/Plane.h"

namespace kq::prim {

/// Cubic is Catmull-Rom.
enum class Interpolation { Nearest, Linear, Cubic };

/// Pixel centres are aligned, and the border is repeated.
struct ResizeJob {
    Size source;
    Size destination;
    Interpolation interpolation = Interpolation::Nearest;
    int step = 1;  ///< samples in a pixel
    /// For packed YUV 4:2:2, with step 2: where the chroma lies in a pixel. A pair's U and V are those of its centre.
    int chromaPosition = -1;

    bool operator==(const ResizeJob&) const = default;
};

/// Resizes images of one geometry. Any number of threads may use one at a time.
class Resizer {
public:
    /// The most floats in a vector; a row that is read by vectors has so many to spare.
    static constexpr int kRowSlack = 16;

    /// Works out the columns' weights; this takes up to 32 bytes for each sample of a destination row.
    explicit Resizer(const ResizeJob& job);

    const ResizeJob& Job() const { return m_job; }

    /// Writes the rows `band` of the destination, with no sample above `max`. T is std::uint8_t or std::uint16_t.
    /// A 4:2:2 source of one column has no V, and counts as empty.
    template <class T>
    Status Resize(Plane<T> source, Plane<T> destination, RowBand band, T max) const;

private:
    static constexpr int kMaxTaps = 4;

    template <class T>
    void Pick(Plane<T> source, Plane<T> destination, RowBand band, T max) const;
    template <int kTaps, class T>
    void Interpolate(Plane<T> source, Plane<T> destination, RowBand band, T max) const;

    ResizeJob m_job;
    // For each tap and each sample of a destination row: which sample of a source row, and its weight.
    std::array<std::vector<std::int32_t>, kMaxTaps> m_columns;
    std::array<std::vector<float>, kMaxTaps> m_weights;
};

}  // namespace kq::prim
