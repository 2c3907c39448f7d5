/*
 * Moves samples between packed pixels and a row for each sample position, in both directions.
 * SplitRow() and MergeRow() turn the run-time step into a template argument and reach the loops
 * through KQ_DISPATCH; those loops are compiled for every instruction set, the part under HWY_ONCE
 * a single time. The vector loops handle whole vectors first and leave the remaining pixels to a
 * plain loop, so that nothing beyond `count` pixels is touched. MergeRow() also accepts null rows,
 * for which it has two more paths.
 */
#include "primitives/Interleave.h"

#include <algorithm>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "primitives/Interleave.cpp"
#include <hwy/foreach_target.h>  // compiles this file once more for every instruction set

#include "primitives/Lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

// The first `Step` rows must all be there, as none is tested for null. With 16 lanes and 35 pixels
// the vectors cover pixels 0 to 31, and the last loop takes 32 to 34.
template <class T, int Step>
void Split(const T* packed, ChannelRows<T> rows, int count) {
    const hn::ScalableTag<T> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        hn::Vec<decltype(d)> v0, v1, v2, v3;
        if constexpr (Step == 2) {
            hn::LoadInterleaved2(d, packed + Step * x, v0, v1);
        } else if constexpr (Step == 3) {
            hn::LoadInterleaved3(d, packed + Step * x, v0, v1, v2);
            hn::StoreU(v2, d, rows[2] + x);
        } else {
            hn::LoadInterleaved4(d, packed + Step * x, v0, v1, v2, v3);
            hn::StoreU(v2, d, rows[2] + x);
            hn::StoreU(v3, d, rows[3] + x);
        }
        hn::StoreU(v0, d, rows[0] + x);
        hn::StoreU(v1, d, rows[1] + x);
    }
    for (; x < count; ++x) {
        for (int position = 0; position < Step; ++position) {
            rows[position][x] = packed[Step * x + position];
        }
    }
}

// The inverse of Split(), and as strict: MergeRow() comes here only when the first `Step` rows are
// not null.
template <class T, int Step>
void Merge(ChannelRows<T> rows, T* packed, int count) {
    const hn::ScalableTag<T> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto v0 = hn::LoadU(d, rows[0] + x);
        const auto v1 = hn::LoadU(d, rows[1] + x);
        if constexpr (Step == 2) {
            hn::StoreInterleaved2(v0, v1, d, packed + Step * x);
        } else if constexpr (Step == 3) {
            hn::StoreInterleaved3(v0, v1, hn::LoadU(d, rows[2] + x), d, packed + Step * x);
        } else {
            hn::StoreInterleaved4(v0, v1, hn::LoadU(d, rows[2] + x), hn::LoadU(d, rows[3] + x), d, packed + Step * x);
        }
    }
    for (; x < count; ++x) {
        for (int position = 0; position < Step; ++position) {
            packed[Step * x + position] = rows[position][x];
        }
    }
}

/// Three bytes into each four-byte pixel, whose last byte stays.
void MergeThreeOfFour(ChannelRows<std::uint8_t> rows, std::uint8_t* packed, int count) {
    const hn::ScalableTag<std::uint32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> bytes;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto lastByte = hn::Set(d, 0xFF000000U);
    int x = 0;
    // Each lane builds one pixel: samples 0x11, 0x22 and 0x33 over a pixel that ends in 0xFF give
    // 0xFF332211, which little-endian memory holds as 11 22 33 FF. The fourth byte is read and
    // written back unchanged. With a single lane the loop below does the whole row.
    for (; lanes > 1 && x + lanes <= count; x += lanes) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(packed) + x;
        FetchAhead(pixels);
        const auto v0 = hn::PromoteTo(d, hn::LoadU(bytes, rows[0] + x));
        const auto v1 = hn::ShiftLeft<8>(hn::PromoteTo(d, hn::LoadU(bytes, rows[1] + x)));
        const auto v2 = hn::ShiftLeft<16>(hn::PromoteTo(d, hn::LoadU(bytes, rows[2] + x)));
        hn::StoreU(hn::OrAnd(hn::Or3(v0, v1, v2), hn::LoadU(d, pixels), lastByte), d, pixels);
    }
    for (; x < count; ++x) {
        for (int position = 0; position < 3; ++position) {
            packed[4 * x + position] = rows[position][x];
        }
    }
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::prim {

template <class T>
void SplitRow(const T* packed, int step, const ChannelRows<T>& rows, int count) {
    const auto split = step == 2   ? KQ_DISPATCH(Split<T, 2>)
                       : step == 3 ? KQ_DISPATCH(Split<T, 3>)
                                   : KQ_DISPATCH(Split<T, 4>);
    split(packed, rows, count);
}

template <class T>
void MergeRow(const ChannelRows<T>& rows, int step, T* packed, int count) {
    // The number of rows before the first null one, or 4 if there is none. Rows {a, b, null, d}
    // give 2, which is enough for a step of 2 but not for 4.
    const auto leadingRows = std::ranges::find(rows, nullptr) - rows.begin();
    if (leadingRows >= step) {
        const auto merge = step == 2   ? KQ_DISPATCH(Merge<T, 2>)
                           : step == 3 ? KQ_DISPATCH(Merge<T, 3>)
                                       : KQ_DISPATCH(Merge<T, 4>);
        return merge(rows, packed, count);
    }
    if constexpr (sizeof(T) == 1) {
        // Three rows are too few only for a step of 4, so the pixels here have four bytes.
        if (leadingRows == 3) {
            return KQ_DISPATCH(MergeThreeOfFour)(rows, packed, count);
        }
    }
    for (int position = 0; position < step; ++position) {
        // A null row ends the inner loop at once, which leaves its position as it was.
        for (int x = 0; rows[position] && x < count; ++x) {
            packed[step * x + position] = rows[position][x];
        }
    }
}

template void SplitRow(const std::uint8_t*, int, const ChannelRows<std::uint8_t>&, int);
template void SplitRow(const std::uint16_t*, int, const ChannelRows<std::uint16_t>&, int);
template void MergeRow(const ChannelRows<std::uint8_t>&, int, std::uint8_t*, int);
template void MergeRow(const ChannelRows<std::uint16_t>&, int, std::uint16_t*, int);

}  // namespace kq::prim
#endif
