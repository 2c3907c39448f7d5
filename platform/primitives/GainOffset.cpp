#include "primitives/GainOffset.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "primitives/GainOffset.cpp"
#include <hwy/foreach_target.h>

#include "primitives/Lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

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

/// Scale() in half the steps, for words that have a saturation level.
template <class D, class V>
HWY_INLINE V ScaleBelowSaturation(D d, V samples, V gains, V saturation, V limit) {
    constexpr int kFixedPointBits = 15;
    const hn::RebindToSigned<D> fixed;
    const auto small = hn::Min(samples, saturation);
    const auto fractions = hn::ShiftRight<1>(hn::ShiftLeft<kFixedPointBits + 1 - kGainBits>(gains));
    const auto rest = hn::MulFixedPoint15(hn::BitCast(fixed, small), hn::BitCast(fixed, fractions));
    return hn::Min(hn::Add(hn::Mul(small, hn::ShiftRight<kGainBits>(gains)), hn::BitCast(d, rest)), limit);
}

/// The entries of the tables for one vector, in registers.
template <class D, class T = hn::TFromD<D>>
class Adjuster {
public:
    HWY_INLINE Adjuster(const AdjustmentTables<T>& tables, int i)
        : m_before(tables.before, i),
          m_after(tables.after, i),
          m_gains(hn::Load(D(), tables.gains + i)),
          m_productLimit(hn::Set(D(), tables.productLimit)),
          m_saturation(hn::Set(D(), tables.saturation)),
          m_saturates(tables.saturation != 0) {}

    HWY_INLINE void Adjust(T* samples) const {
        FetchAhead(samples);
        hn::StoreU(m_after.Shift(Multiply(m_before.Shift(hn::LoadU(D(), samples)))), D(), samples);
    }

private:
    using V = hn::Vec<D>;

    struct Offsets {
        V add, subtract, limit;
        bool used;

        HWY_INLINE Offsets(const typename AdjustmentTables<T>::Offsets& table, int i)
            : add(hn::Load(D(), table.add + i)),
              subtract(hn::Load(D(), table.subtract + i)),
              limit(hn::Set(D(), table.limit)),
              used(table.used) {}

        HWY_INLINE V Shift(V values) const {
            const V raised = hn::SaturatedAdd(values, add);
            return used ? hn::SaturatedSub(sizeof(T) == 1 ? raised : hn::Min(raised, limit), subtract) : values;
        }
    };

    HWY_INLINE V Multiply(V values) const {
        if constexpr (sizeof(T) == 2) {
            if (m_saturates) {
                return ScaleBelowSaturation(D(), values, m_gains, m_saturation, m_productLimit);
            }
        }
        return Scale(D(), values, m_gains, m_productLimit);
    }

    Offsets m_before, m_after;
    V m_gains, m_productLimit, m_saturation;
    bool m_saturates;
};
#endif

/// Adjusts as many whole vectors as there are from `x` on, and answers where they end.
template <class T, int kBytes = 64>
int AdjustVectors([[maybe_unused]] const AdjustmentTables<T>& tables, [[maybe_unused]] T* samples, int x,
                  [[maybe_unused]] int count) {
#if HWY_TARGET != HWY_SCALAR
    using D = hn::CappedTag<T, kBytes / sizeof(T)>;
    const int lanes = static_cast<int>(hn::Lanes(D()));
    if (lanes % tables.period == 0) {
        for (const Adjuster<D> same(tables, 0); x + lanes <= count; x += lanes) {
            same.Adjust(samples + x);
        }
    }
    for (int i = x % tables.kLength; x + lanes <= count; x += lanes, i = i + lanes < tables.kLength ? i + lanes : 0) {
        Adjuster<D>(tables, i).Adjust(samples + x);
    }
    if constexpr (kBytes > 16) {
        return AdjustVectors<T, 16>(tables, samples, x, count);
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

template <class T>
T SaturationLevel(std::span<const Adjustment> period, T limit) {
    const auto [least, most] = std::ranges::minmax(period, {}, &Adjustment::gain);
    if (sizeof(T) == 1 || least.gain == 0) {
        return 0;
    }
    const int level = limit * Adjustment::kUnitGain / least.gain + 1;
    return level <= INT16_MAX && level * most.gain / Adjustment::kUnitGain < UINT16_MAX ? static_cast<T>(level) : 0;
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
        offsets.used = std::ranges::any_of(period, [step](const Adjustment& entry) { return entry.*step != 0; });
    };
    layOut(m_tables.before, &Adjustment::offsetBefore);
    layOut(m_tables.after, &Adjustment::offsetAfter);
    repeat(m_tables.gains, [](const Adjustment& entry) { return entry.gain; });
    m_tables.productLimit = limitOf(&Adjustment::gain, Adjustment::kUnitGain);
    m_tables.period = static_cast<int>(period.size());
    m_tables.saturation = SaturationLevel(period, m_tables.productLimit);
}

template <class T>
Status GainOffset<T>::Apply(Plane<T> samples, Size size, int truncatedTail) const {
    const Status status = samples.Check(size);
    const int rounded = size.width - truncatedTail;
    for (int y = 0; status == Status::Ok && !m_neutral && y < size.height; ++y) {
        T* row = samples.Row(y);
        for (int x = KQ_DISPATCH(AdjustVectors<T>)(m_tables, row, 0, rounded); x < size.width; ++x) {
            row[x] = AdjustSample(m_tables, x, row[x], x < rounded ? Adjustment::kUnitGain / 2 : 0);
        }
    }
    return status;
}

template class GainOffset<std::uint8_t>;
template class GainOffset<std::uint16_t>;

}  // namespace kq::prim
#endif
