#include "primitives/GainOffset.h"

#include <algorithm>

#include "primitives/Dispatch.h"

namespace kq::prim {

template <class T>
GainOffset<T>::GainOffset(std::span<const Adjustment> period, T max)
    : m_neutral(std::ranges::count(period, Adjustment()) == std::ssize(period)) {
    const auto repeat = [period](T* table, auto valueOf) {
        std::ranges::transform(period, table, [&](const Adjustment& entry) { return static_cast<T>(valueOf(entry)); });
        for (std::size_t filled = period.size(); filled < kLength; filled *= 2) {
            std::copy_n(table, std::min(filled, kLength - filled), table + filled);
        }
    };
    const auto limitOf = [=](int Adjustment::*step, int neutral) {
        const bool raises = std::ranges::any_of(period, [=](const Adjustment& entry) { return entry.*step > neutral; });
        return raises ? max : hwy::LimitsMax<T>();
    };
    const auto layOut = [&](Offsets& offsets, int Adjustment::*step) {
        repeat(offsets.add, [step](const Adjustment& entry) { return std::max(entry.*step, 0); });
        repeat(offsets.subtract, [step](const Adjustment& entry) { return std::max(-(entry.*step), 0); });
        offsets.limit = limitOf(step, 0);
    };
    layOut(m_before, &Adjustment::offsetBefore);
    layOut(m_after, &Adjustment::offsetAfter);
    repeat(m_gains, [](const Adjustment& entry) { return entry.gain; });
    m_productLimit = limitOf(&Adjustment::gain, Adjustment::kUnitGain);
}

template <class T>
void GainOffset<T>::ApplyToRun(T* samples, int first, int count, T rounding) const {
    const auto shifter = [first](const Offsets& offsets) {
        return [add = offsets.add + first, subtract = offsets.subtract + first, limit = offsets.limit](T value, int i) {
            const T up = add[i];
            const T down = subtract[i];
            const auto raised = static_cast<T>(std::min(value, static_cast<T>(limit - up)) + up);
            return static_cast<T>(std::max(raised, down) - down);
        };
    };
    VectorLoop(count, [=, before = shifter(m_before), after = shifter(m_after), gains = m_gains + first,
                       limit = Wide<T>{m_productLimit}](int i) {
        const auto product = static_cast<Wide<T>>(Wide<T>{before(samples[i], i)} * gains[i] + rounding);
        const auto scaled = static_cast<Wide<T>>(product / Adjustment::kUnitGain);
        samples[i] = after(static_cast<T>(std::min(scaled, limit)), i);
    });
}

template <class T>
Status GainOffset<T>::Apply(Plane<T> samples, Size size, int truncatedTail) const {
    const Status status = samples.Check(size);
    const int rounded = size.width - truncatedTail;
    for (int y = 0; status == Status::Ok && !m_neutral && y < size.height; ++y) {
        for (int x = 0, count = 0; x < size.width; x += count) {
            count = std::min((x < rounded ? rounded : size.width) - x, kLength - x % kLength);
            ApplyToRun(samples.Row(y) + x, x % kLength, count, x < rounded ? Adjustment::kUnitGain / 2 : 0);
        }
    }
    return status;
}

template class GainOffset<std::uint8_t>;
template class GainOffset<std::uint16_t>;

}  // namespace kq::prim
