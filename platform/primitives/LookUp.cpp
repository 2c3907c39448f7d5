/*
 * Replaces samples by table entries, in place. Bytes go through KQ_DISPATCH to LookUpBytes(),
 * which handles whole vectors by means of LookUpLanes() and the rest one by one; on the scalar
 * target it does them all one by one. Samples of 16 bits take a plain loop, which holds the index
 * to the table's end.
 */
#include "primitives/LookUp.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "primitives/LookUp.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
/// Looks up in a table of `Entries` bytes. A byte shuffle serves 16 entries; each further index bit chooses a half.
template <int Entries, class D, class V>
HWY_INLINE V LookUpLanes(D d, const std::uint8_t* table, V index, V lowNibble) {
    // Index 0xB7 has bits 128, 32 and 16 set and 64 clear, so the chosen halves lead to the 16
    // entries from 176 on, and the low nibble 7 picks entry 183. Both halves are looked up each
    // time; the bit then selects lane by lane.
    if constexpr (Entries == 16) {
        return hn::TableLookupBytes(hn::LoadDup128(d, table), lowNibble);
    } else {
        constexpr int kHalf = Entries / 2;
        return hn::IfThenElse(hn::TestBit(index, hn::Set(d, kHalf)),
                              LookUpLanes<kHalf>(d, table + kHalf, index, lowNibble),
                              LookUpLanes<kHalf>(d, table, index, lowNibble));
    }
}
#endif

void LookUpBytes(const std::uint8_t* table, std::uint8_t* samples, int count) {
    int x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint8_t> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    alignas(16) std::uint8_t entries[256];  // a copy that the stores cannot reach may stay in registers
    std::copy_n(table, std::size(entries), entries);
    for (; x + lanes <= count; x += lanes) {
        const auto index = hn::LoadU(d, samples + x);
        hn::StoreU(LookUpLanes<256>(d, entries, index, hn::And(index, hn::Set(d, 0x0F))), d, samples + x);
    }
#endif
    for (; x < count; ++x) {
        samples[x] = table[samples[x]];
    }
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::prim {

void LookUpRow(std::span<const std::uint8_t, 256> table, std::uint8_t* samples, int count) {
    KQ_DISPATCH(LookUpBytes)(table.data(), samples, count);
}

void LookUpRow(std::span<const std::uint16_t> table, std::uint16_t* samples, int count) {
    // With 1024 entries, a sample of 1500 takes entry 1023.
    const std::size_t last = table.size() - 1;
    for (int x = 0; x < count; ++x) {
        samples[x] = table[std::min<std::size_t>(samples[x], last)];
    }
}

}  // namespace kq::prim
#endif
