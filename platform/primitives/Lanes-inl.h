// What the loops written with Highway's operations share. Like them it is compiled once for every instruction set.

#if defined(KQ_PRIMITIVES_LANES_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef KQ_PRIMITIVES_LANES_INL_H
#undef KQ_PRIMITIVES_LANES_INL_H
#else
#define KQ_PRIMITIVES_LANES_INL_H
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <bit>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

/// Asks for the memory that a loop which is at `position` will soon reach. The processor's own guess stops at every
/// page.
HWY_INLINE void FetchAhead(const void* position) {
    constexpr std::uintptr_t kDistance = 4096;
    hwy::Prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(position) + kDistance));
}

/// RoundToSample() of each lane, in its low 16 bits; the highest byte is not zero.
///
/// Adding 2^23 leaves the nearest whole number in the mantissa, in half the steps that Highway's conversion takes.
/// The lowest bit is set first, which sends halves up and moves no other value past a half.
template <class D>
HWY_INLINE auto RoundToLowBits(D floats, hn::Vec<D> values, std::int32_t max) {
    constexpr float kWholeSteps = 1 << 23;
    constexpr auto kZero = std::bit_cast<std::int32_t>(kWholeSteps);
    const hn::RebindToSigned<D> d;
    const auto nudged = hn::Or(values, hn::BitCast(floats, hn::Set(d, 1)));
    const auto bits = hn::BitCast(d, hn::Add(nudged, hn::Set(floats, kWholeSteps)));
    return hn::Min(hn::Max(bits, hn::Set(d, kZero)), hn::Set(d, kZero + max));
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
