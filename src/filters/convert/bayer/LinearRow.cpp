#include "filters/convert/bayer/LinearRow.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/convert/bayer/LinearRow.cpp"
#include <hwy/foreach_target.h>  // compiles this file once more for every instruction set

#include <hwy/highway.h>

#include "primitives/Lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kq::bayer::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using prim::HWY_NAMESPACE::FetchAhead;

/// The two samples of each pair that starts at `samples`, the left one in the low byte: one load and no shuffle.
template <class D>
HWY_INLINE void LoadPairs(D words, const std::uint8_t* samples, hn::Vec<D>& left, hn::Vec<D>& right) {
    const auto pairs = hn::BitCast(words, hn::LoadU(hn::Repartition<std::uint8_t, D>(), samples));
    left = hn::And(pairs, hn::Set(words, 0xFF));
    right = hn::ShiftRight<8>(pairs);
}

/// The pixels of the pairs whose sites lie at `x`, `x` + 2, ..., one pair per lane of `words`. Each result is
/// computed as in the scalar rule, in 16-bit lanes, and the two pixels of a pair are joined again into neighbouring
/// bytes, which puts them back in the order of the row.
template <int Step, class D>
HWY_INLINE void InterpolateLanes(D words, const ByteRows& around, bool redRow, int x, std::uint8_t* pixels) {
    using V = hn::Vec<D>;
    V aboveLeft, aboveSite, aboveGreen, aboveRight, left, site, green, right, belowLeft, belowSite, belowGreen,
        belowRight;
    LoadPairs(words, around.above + x - 1, aboveLeft, aboveSite);
    LoadPairs(words, around.above + x + 1, aboveGreen, aboveRight);
    LoadPairs(words, around.row + x - 1, left, site);
    LoadPairs(words, around.row + x + 1, green, right);
    LoadPairs(words, around.below + x - 1, belowLeft, belowSite);
    LoadPairs(words, around.below + x + 1, belowGreen, belowRight);

    const V atSite = hn::Add(aboveSite, belowSite);
    const V atGreen = hn::Add(aboveGreen, belowGreen);
    const V cross = hn::Add(hn::Add(atSite, left), green);
    const V diagonals = hn::Add(hn::Add(atGreen, aboveLeft), belowLeft);
    const V greenDiagonals = hn::Add(hn::Add(atSite, aboveRight), belowRight);
    const V smoothed = hn::ShiftRight<1>(hn::Add(hn::ShiftRight<2>(greenDiagonals), green));

    const hn::Repartition<std::uint8_t, D> bytes;
    const auto join = [&](V atSites, V atGreens) {
        return hn::BitCast(bytes, hn::Or(atSites, hn::ShiftLeft<8>(atGreens)));
    };
    const auto own = join(site, hn::ShiftRight<1>(hn::Add(site, right)));
    const auto greens = join(hn::ShiftRight<2>(cross), smoothed);
    const auto other = join(hn::ShiftRight<2>(diagonals), hn::ShiftRight<1>(atGreen));
    const auto red = redRow ? own : other;
    const auto blue = redRow ? other : own;

    std::uint8_t* first = pixels + Step * x;
    for (std::size_t line = 0; line < Step * hn::Lanes(bytes); line += 64) {
        FetchAhead(first + line);
    }
    if constexpr (Step == 3) {
        hn::StoreInterleaved3(blue, greens, red, bytes, first);
    } else {
        hn::Vec<decltype(bytes)> oldBlue, oldGreen, oldRed, spare;
        hn::LoadInterleaved4(bytes, first, oldBlue, oldGreen, oldRed, spare);
        hn::StoreInterleaved4(blue, greens, red, spare, bytes, first);
    }
}

template <int Step>
int InterpolatePairs(const ByteRows& around, bool redRow, int begin, int end, std::uint8_t* pixels) {
    int x = begin;
#if HWY_TARGET != HWY_SCALAR  // whose vectors cannot be seen as half as many pairs
    const hn::ScalableTag<std::uint16_t> words;
    const int columns = 2 * static_cast<int>(hn::Lanes(words));
    for (; x + columns <= end; x += columns) {
        InterpolateLanes<Step>(words, around, redRow, x, pixels);
    }
    for (; x + 2 <= end; x += 2) {
        InterpolateLanes<Step>(hn::CappedTag<std::uint16_t, 1>(), around, redRow, x, pixels);
    }
#else
    (void)around, (void)redRow, (void)end, (void)pixels;
#endif
    return x;
}

}  // namespace kq::bayer::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::bayer {

int InterpolateBytePairs(const ByteRows& around, bool redRow, int begin, int end, std::uint8_t* pixels, int step) {
    const auto interpolate = step == 3 ? KQ_DISPATCH(InterpolatePairs<3>) : KQ_DISPATCH(InterpolatePairs<4>);
    return interpolate(around, redRow, begin, end, pixels);
}

}  // namespace kq::bayer
#endif
