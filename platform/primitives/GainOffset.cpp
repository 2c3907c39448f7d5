#include "primitives/GainOffset.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "primitives/GainOffset.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

constexpr int kGainBits = 4;
constexpr int kHalfStep = Adjustment::kUnitGain / 2;

#if HWY_TARGET != HWY_SCALAR
/// Bytes are multiplied as the low and the high halves of words, words in two parts: neither needs wider lanes.
template <class D, class V>
HWY_INLINE V Scale(D d, V samples, V gains, V limit) {
    const hn::Repartition<std::uint16_t, D> words;
    const auto scale = [&](auto small, auto factors) HWY_ATTR {
        return hn::ShiftRight<kGainBits>(hn::Add(hn::Mul(small, factors), hn::Set(words, kHalfStep)));
    };
    if constexpr (sizeof(hn::TFromD<D>) == 1) {
        const auto byte = hn::Set(words, UINT8_MAX);
        const auto pairs = hn::BitCast(words, samples);
        const auto gainPairs = hn::BitCast(words, gains);
        const auto even = hn::Min(scale(hn::And(pairs, byte), hn::And(gainPairs, byte)), byte);
        const auto odd = hn::Min(scale(hn::ShiftRight<8>(pairs), hn::ShiftRight<8>(gainPairs)), byte);
        return hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd)));
    } else {
        const auto whole = hn::ShiftRight<kGainBits>(samples);
        const auto rest = hn::And(samples, hn::Set(d, Adjustment::kUnitGain - 1));
        const auto product = hn::Min(hn::SaturatedAdd(hn::Mul(whole, gains), scale(rest, gains)), limit);
        return hn::IfThenElse(hn::Eq(hn::MulHigh(whole, gains), hn::Zero(d)), product, limit);
    }
}
#endif

/// Adjusts as many whole vectors as there are, and answers how many samples that were.
template <class T>
int AdjustVectors([[maybe_unused]] const AdjustmentTables<T>& tables, [[maybe_unused]] T* samples,
                  [[maybe_unused]] int count) {
    int x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<T, 64 / sizeof(T)> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const auto limitBefore = hn::Set(d, tables.before.limit);
    const auto productLimit = hn::Set(d, tables.productLimit);
    const auto limitAfter = hn::Set(d, tables.after.limit);
    for (int i = 0; x + lanes <= count; x += lanes, i = i + lanes < tables.kLength ? i + lanes : 0) {
        const auto shift = [&](auto values, const auto& offsets, auto limit) HWY_ATTR {
            const auto raised = hn::SaturatedAdd(values, hn::Load(d, offsets.add + i));
            return hn::SaturatedSub(sizeof(T) == 1 ? raised : hn::Min(raised, limit),
                                    hn::Load(d, offsets.subtract + i));
        };
        const auto shifted = shift(hn::LoadU(d, samples + x), tables.before, limitBefore);
        const auto scaled = Scale(d, shifted, hn::Load(d, tables.gains + i), productLimit);
        hn::StoreU(shift(scaled, tables.after, limitAfter), d, samples + x);
    }
#endif
    return x;
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

template <class T>
T AdjustSample(const AdjustmentTables<T>& tables, int x, int value, int rounding) {
    const int i = x % tables.kLength;
    const auto shift = [i](int sample, const auto& offsets) {
        return std::max(std::min<int>(sample + offsets.add[i], offsets.limit) - offsets.subtract[i], 0);
    };
    const int scaled = (shift(value, tables.before) * tables.gains[i] + rounding) / Adjustment::kUnitGain;
    return static_cast<T>(shift(std::min<int>(scaled, tables.productLimit), tables.after));
}

}  // namespace

template <class T>
GainOffset<T>::GainOffset(std::span<const Adjustment> period, T max)
    : m_neutral(std::ranges::count(period, Adjustment()) == std::ssize(period)) {
    const auto repeat = [period](std::span<T> table, auto valueOf) {
        std::ranges::transform(period, table.begin(), [&](const Adjustment& entry) { return T(valueOf(entry)); });
        for (std::size_t i = period.size(); i < table.size(); ++i) {
            table[i] = table[i - period.size()];
        }
    };
    const auto limitOf = [=](int Adjustment::*step, int neutral) {
        const bool raises = std::ranges::any_of(period, [=](const Adjustment& entry) { return entry.*step > neutral; });
        return raises ? max : hwy::LimitsMax<T>();
    };
    const auto layOut = [&](auto& offsets, int Adjustment::*step) {
        repeat(offsets.add, [step](const Adjustment& entry) { return std::max(entry.*step, 0); });
        repeat(offsets.subtract, [step](const Adjustment& entry) { return std::max(-(entry.*step), 0); });
        offsets.limit = limitOf(step, 0);
    };
    layOut(m_tables.before, &Adjustment::offsetBefore);
    layOut(m_tables.after, &Adjustment::offsetAfter);
    repeat(m_tables.gains, [](const Adjustment& entry) { return entry.gain; });
    m_tables.productLimit = limitOf(&Adjustment::gain, Adjustment::kUnitGain);
}

template <class T>
Status GainOffset<T>::Apply(Plane<T> samples, Size size, int truncatedTail) const {
    const Status status = samples.Check(size);
    const int rounded = size.width - truncatedTail;
    for (int y = 0; status == Status::Ok && !m_neutral && y < size.height; ++y) {
        T* row = samples.Row(y);
        for (int x = KQ_DISPATCH(AdjustVectors<T>)(m_tables, row, rounded); x < size.width; ++x) {
            row[x] = AdjustSample(m_tables, x, row[x], x < rounded ? Adjustment::kUnitGain / 2 : 0);
        }
    }
    return status;
}

template class GainOffset<std::uint8_t>;
template class GainOffset<std::uint16_t>;

}  // namespace kq::prim
#endif
