/*
 * Corrects rows of bytes in place by subtraction or multiplication, in code that Highway builds
 * for each target by including the file again. Both entry points run CorrectBytes, which hands
 * whole vectors and then single samples to CorrectLanes.
 */
#include "filters/correction/ByteKernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "filters/correction/ByteKernels.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kq::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

template <bool kMultiply, class D>
HWY_INLINE void CorrectLanes(D words, uint8_t* samples, const uint16_t* values) {
    const hn::Rebind<uint8_t, D> bytes;
    const hn::RebindToSigned<D> signedWords;
    const auto sample = hn::PromoteTo(words, hn::LoadU(bytes, samples));
    const auto value = hn::LoadU(words, values);
    if constexpr (kMultiply) {
        // Shifting by 8 first makes the high half equal sample * gain >> 8: 100 with a gain of 384
        // gives 150. The cap must come before the signed cast, which would make large products
        // negative and so end in 0.
        const auto product = hn::Min(hn::MulHigh(hn::ShiftLeft<8>(sample), value), hn::Set(words, UINT8_MAX));
        hn::StoreU(hn::DemoteTo(bytes, hn::BitCast(signedWords, product)), bytes, samples);
    } else {
        // An offset of 0xFFFB is -5 and raises 100 to 105; DemoteTo then clamps to 0..255.
        const auto difference = hn::SaturatedSub(hn::BitCast(signedWords, sample), hn::BitCast(signedWords, value));
        hn::StoreU(hn::DemoteTo(bytes, difference), bytes, samples);
    }
}

template <bool kMultiply>
void CorrectBytes(uint8_t* samples, const uint16_t* values, int count) {
    const hn::ScalableTag<uint16_t> words;
    const int lanes = static_cast<int>(hn::Lanes(words));
    int x = 0;
    for (; x + lanes <= count; x += lanes) {
        CorrectLanes<kMultiply>(words, samples + x, values + x);
    }
    // One lane at a time, so that nothing behind `count` is touched and no sample is corrected
    // twice.
    for (; x < count; ++x) {
        CorrectLanes<kMultiply>(hn::CappedTag<uint16_t, 1>(), samples + x, values + x);
    }
}

}  // namespace kq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq {

void SubtractOffsets(uint8_t* samples, const uint16_t* offsets, int count) {
    KQ_DISPATCH(CorrectBytes<false>)(samples, offsets, count);
}

void ApplyGains(uint8_t* samples, const uint16_t* gains, int count) {
    KQ_DISPATCH(CorrectBytes<true>)(samples, gains, count);
}

}  // namespace kq
#endif
