/*
 * Resizes rows of packed samples by nearest, linear or cubic interpolation. The constructor works
 * out, for every sample of a destination row, which source samples it is made of and with what
 * weights; Resize() only reads these tables, and finds the source rows of each destination row as
 * it goes. Nearest samples are copied by Pick(). Otherwise Interpolate() lets MixRows() blend two
 * or four source rows into one row of floats, from which MixColumns() makes the destination row,
 * rounding and limiting the values only then.
 */
#include "primitives/Resize.h"

#include <hwy/aligned_allocator.h>

#include <cmath>
#include <utility>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "primitives/Resize.cpp"
#include <hwy/foreach_target.h>

#include "primitives/Lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

/// Mixes a row of floats, which has Resizer::kRowSlack spare ones at its end, into a destination row.
template <int kTaps, class T>
struct ColumnMixer {
    const float* row;
    std::array<const std::int32_t*, 4> columns;
    std::array<const float*, 4> weights;
    T* results;
    T max;

    /// One vector of results. fetch(indices) answers those samples of the row.
    template <class D, class Fetch>
    HWY_INLINE void Mix(D d, int x, Fetch fetch) const {
        const hn::RebindToSigned<D> integers;
        auto sum = hn::Zero(d);
        for (int tap = 0; tap < kTaps; ++tap) {
            const auto term = hn::Mul(fetch(hn::LoadU(integers, columns[tap] + x)), hn::LoadU(d, weights[tap] + x));
            sum = tap == 0 ? term : hn::Add(sum, term);
        }
        // A sum of 200.4 becomes the bits 0x4B0000C8, whose low byte is 200. A negative sum, which
        // cubic weights can give, has been raised to 0x4B000000 and so ends as 0. Truncating drops
        // the high bits.
        const auto rounded = hn::BitCast(hn::RebindToUnsigned<D>(), RoundToLowBits(d, sum, max));
        const hn::Rebind<T, D> samples;
        hn::StoreU(hn::TruncateTo(samples, rounded), samples, results + x);
    }

    template <class D>
    HWY_INLINE void MixGathered(D d, int x) const {
        Mix(d, x, [&](auto indices) HWY_ATTR { return hn::GatherIndex(d, row, indices); });
    }

    /// For ascending columns. Samples that lie within a few vectors are shuffled into place, which beats gathering
    /// them.
    template <class D>
    HWY_INLINE void MixNeighbours(D d, int x) const {
        constexpr int kMostShuffled = 8;
        const hn::RebindToSigned<D> integers;
        const int lanes = static_cast<int>(hn::Lanes(d));
        const int first = columns[0][x];
        // Columns ascend with the lane and with the tap, so the first tap of the first lane and
        // the last tap of the last lane bound all that is read.
        const int span = columns[kTaps - 1][x + lanes - 1] - first;
        const auto shuffled = [&](int start, auto indices) HWY_ATTR {
            // `start` lies a whole number of vectors after `first`, and the lanes are a power of
            // two, so the mask gives the sample's lane within whichever vector holds it.
            const auto lane = hn::And(hn::Sub(indices, hn::Set(integers, first)), hn::Set(integers, lanes - 1));
            return hn::TableLookupLanes(hn::LoadU(d, row + start), hn::IndicesFromVec(d, lane));
        };
        const auto mixFrom = [&](auto vectors) HWY_ATTR {
            Mix(d, x, [&](auto indices) HWY_ATTR {
                auto samples = shuffled(first, indices);
                // With 8 lanes, first 100 and span 19, the vectors start at 100, 108 and 116.
                // Index 109 is lane 1 of the second: the step at 108 takes it, and the step at 116
                // keeps it, as 109 is below 116. The last load reaches at most lanes - 1 floats
                // past the last column needed, which is what the spare floats are for.
                for (int start = first + lanes; start < first + vectors * lanes; start += lanes) {
                    const auto isEarlier = hn::RebindMask(d, hn::Lt(indices, hn::Set(integers, start)));
                    samples = hn::IfThenElse(isEarlier, samples, shuffled(start, indices));
                }
                return samples;
            });
        };
        if (span < lanes) {
            mixFrom(std::integral_constant<int, 1>());
        } else if (span < 2 * lanes) {
            mixFrom(std::integral_constant<int, 2>());
        } else if (span < kMostShuffled * lanes) {
            mixFrom(span / lanes + 1);
        } else {
            MixGathered(d, x);
        }
    }
};

template <int kTaps, class T>
void MixColumns(const float* row, std::array<const std::int32_t*, 4> columns, std::array<const float*, 4> weights,
                bool ascending, T* results, int count, T max) {
    const ColumnMixer<kTaps, T> mixer{row, columns, weights, results, max};
    // The cap keeps a vector no longer than the slack, on which the loads in MixNeighbours() rely.
    const hn::CappedTag<float, Resizer::kRowSlack> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if (count < lanes) {
        for (int x = 0; x < count; ++x) {
            mixer.MixGathered(hn::CappedTag<float, 1>(), x);
        }
        return;
    }
    for (int next = 0; next < count; next += lanes) {
        // 21 results in 8 lanes start at 0, 8 and 13. Results 13 to 15 are computed twice and come
        // out the same, as the row that is read is not the one written.
        const int x = std::min(next, count - lanes);  // the last vector overlaps the one before
        ascending ? mixer.MixNeighbours(d, x) : mixer.MixGathered(d, x);
    }
}

template <int kTaps, class T>
void MixRows(std::array<const T*, kTaps> rows, std::array<float, 4> weights, float* mixed, int count) {
    const auto mix = [&](auto d, int x) HWY_ATTR {
        const hn::RebindToSigned<decltype(d)> integers;
        const hn::Rebind<T, decltype(d)> samples;
        // The sum is stored unrounded and may lie outside the range of a sample, so no precision
        // is lost before MixColumns().
        auto sum = hn::Zero(d);
        for (int tap = 0; tap < kTaps; ++tap) {
            const auto values = hn::ConvertTo(d, hn::PromoteTo(integers, hn::LoadU(samples, rows[tap] + x)));
            const auto term = hn::Mul(hn::Set(d, weights[tap]), values);
            sum = tap == 0 ? term : hn::Add(sum, term);
        }
        hn::StoreU(sum, d, mixed + x);
    };
    const hn::CappedTag<float, Resizer::kRowSlack> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        mix(d, x);
    }
    for (; x < count; ++x) {
        mix(hn::CappedTag<float, 1>(), x);
    }
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

struct Taps {
    std::array<int, 4> indices{};
    std::array<float, 4> weights{};
};

int TapCount(Interpolation interpolation) {
    return interpolation == Interpolation::Nearest ? 1 : interpolation == Interpolation::Linear ? 2 : 4;
}

/// Where element `index` comes from, when an extent `from` becomes `to`, and the source has `available` elements.
Taps TapsOf(Interpolation interpolation, int index, int from, int to, int available) {
    // When 2 elements become 4, element 0 has its centre at 1 * 2 / 8 = 0.25. Nearest takes
    // element 0. Linear gets left = -1 and t = 0.75, so elements -1 and 0 weigh 0.25 and 0.75; the
    // clamp below turns -1 into 0, which repeats the edge.
    const double edge = (2.0 * index + 1) * from / (2.0 * to);  // the centre, measured from the source's edge
    const double left = std::floor(edge - 0.5);
    const double t = edge - 0.5 - left;

    double first = std::floor(edge);
    std::array<double, 4> weights{1.0};
    if (interpolation == Interpolation::Linear) {
        first = left;
        weights = {1 - t, t};
    } else if (interpolation == Interpolation::Cubic) {
        first = left - 1;
        // Catmull-Rom weights, which add up to 1. Halfway, at t = 0.5, they are -1/16, 9/16, 9/16
        // and -1/16.
        weights = {((2 - t) * t - 1) * t / 2, ((3 * t - 5) * t * t + 2) / 2, ((4 - 3 * t) * t + 1) * t / 2,
                   (t - 1) * t * t / 2};
    }
    Taps taps;
    for (int tap = 0; tap < TapCount(interpolation); ++tap) {
        taps.indices[tap] = static_cast<int>(std::clamp(first + tap, 0.0, available - 1.0));
        taps.weights[tap] = static_cast<float>(weights[tap]);
    }
    return taps;
}

bool HasPixels(const ResizeJob& job) {
    // Two kinds of chroma sample alternate from column to column. A single column would leave the
    // second kind no source: `available` would be 0, and the clamp in TapsOf() would get its
    // bounds in the wrong order.
    const int leastWidth = job.chromaPosition >= 0 ? 2 : 1;
    return job.source.width >= leastWidth && job.source.height > 0 && job.destination.width > 0;
}

/// The taps of one sample of a destination row, as samples of a source row.
Taps ColumnTapsOf(const ResizeJob& job, int sample) {
    const int x = sample / job.step;
    const int position = sample % job.step;
    const int period = position == job.chromaPosition ? 2 : 1;  // columns from one sample of this kind to the next
    const int phase = x % period;
    // Five source columns hold 3 samples of phase 0, in columns 0, 2 and 4, and 2 of phase 1.
    const int available = (job.source.width - phase + period - 1) / period;
    Taps taps = TapsOf(job.interpolation, x / period, job.source.width, job.destination.width, available);
    for (int& index : taps.indices) {
        // From a count within one kind back to a sample of the row: with step 2 and chroma at
        // position 1, element 1 of phase 1 is in column 3 and is sample 7. Taps beyond TapCount()
        // are converted too, but the constructor does not store them.
        index = (index * period + phase) * job.step + position;
    }
    return taps;
}

Taps RowTapsOf(const ResizeJob& job, int y) {
    return TapsOf(job.interpolation, y, job.source.height, job.destination.height, job.source.height);
}

}  // namespace

Resizer::Resizer(const ResizeJob& job) : m_job(job) {
    // Without pixels the tables stay empty, which also avoids dividing by a width of 0. Resize()
    // refuses such a job before it reads them.
    const int samples = HasPixels(job) ? job.destination.width * job.step : 0;
    const int tapCount = TapCount(job.interpolation);
    for (int tap = 0; tap < tapCount; ++tap) {
        m_columns[tap].resize(samples);
        m_weights[tap].resize(samples);
    }
    for (int sample = 0; sample < samples; ++sample) {
        const Taps taps = ColumnTapsOf(job, sample);
        for (int tap = 0; tap < tapCount; ++tap) {
            m_columns[tap][sample] = taps.indices[tap];
            m_weights[tap][sample] = taps.weights[tap];
        }
    }
}

template <class T>
Status Resizer::Resize(Plane<T> source, Plane<T> destination, RowBand band, T max) const {
    for (const Status status :
         {source.Check(m_job.source, m_job.step), destination.Check(m_job.destination, m_job.step),
          HasPixels(m_job) ? Status::Ok : Status::EmptyRegion}) {
        if (status != Status::Ok) {
            return status;
        }
    }
    switch (m_job.interpolation) {
    case Interpolation::Nearest:
        Pick(source, destination, band, max);
        break;
    case Interpolation::Linear:
        Interpolate<2>(source, destination, band, max);
        break;
    case Interpolation::Cubic:
        Interpolate<4>(source, destination, band, max);
        break;
    }
    return Status::Ok;
}

template <class T>
void Resizer::Pick(Plane<T> source, Plane<T> destination, RowBand band, T max) const {
    const std::int32_t* columns = m_columns[0].data();
    const int count = static_cast<int>(m_columns[0].size());
    const T* previous = nullptr;
    for (int y = band.begin; y < band.end; ++y) {
        const T* from = source.Row(RowTapsOf(m_job, y).indices[0]);
        T* to = destination.Row(y);
        // Enlarging often needs the same source row again, and the destination row above then
        // already holds the result. `previous` starts as null in every call, so the first row of a
        // band does not depend on the output of another band.
        if (std::exchange(previous, from) == from) {
            std::copy_n(destination.Row(y - 1), count, to);
        } else {
            VectorLoop(count, [=](int i) { to[i] = std::min(from[columns[i]], max); });
        }
    }
}

/// Mixes rows first: that needs no gathering, and leaves only one row to gather from.
template <int kTaps, class T>
void Resizer::Interpolate(Plane<T> source, Plane<T> destination, RowBand band, T max) const {
    const int sourceCount = m_job.source.width * m_job.step;
    const int count = static_cast<int>(m_columns[0].size());
    const auto scratch = hwy::AllocateAligned<float>(std::size_t(sourceCount) + kRowSlack);
    float* const mixedRows = scratch.get();
    if (mixedRows == nullptr) {
        throw std::bad_alloc();
    }
    // Vector loads reach into the slack, though no index selects from it; the zeros keep them from
    // reading memory that was never set.
    std::fill_n(mixedRows + sourceCount, kRowSlack, 0.0F);

    std::array<const std::int32_t*, kMaxTaps> columns{};
    std::array<const float*, kMaxTaps> weights{};
    for (int tap = 0; tap < kTaps; ++tap) {
        columns[tap] = m_columns[tap].data();
        weights[tap] = m_weights[tap].data();
    }
    for (int y = band.begin; y < band.end; ++y) {
        const Taps taps = RowTapsOf(m_job, y);
        std::array<const T*, kTaps> rows;
        for (int tap = 0; tap < kTaps; ++tap) {
            rows[tap] = source.Row(taps.indices[tap]);
        }
        KQ_DISPATCH(MixRows<kTaps, T>)(rows, taps.weights, mixedRows, sourceCount);
        // Only pixels of one sample count as ascending: with three, an enlargement can read
        // columns 0, 1, 2, 0, 1, 2, which have to be gathered.
        KQ_DISPATCH(MixColumns<kTaps, T>)(mixedRows, columns, weights, m_job.step == 1, destination.Row(y), count, max);
    }
}

template Status Resizer::Resize(Plane<std::uint8_t>, Plane<std::uint8_t>, RowBand, std::uint8_t) const;
template Status Resizer::Resize(Plane<std::uint16_t>, Plane<std::uint16_t>, RowBand, std::uint16_t) const;

}  // namespace kq::prim
#endif
