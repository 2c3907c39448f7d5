/*
 * Applies a 3 by 4 colour matrix to three channels in place, run by run. ColorTwist first offers
 * each run to a vector routine that works directly on packed bytes and is compiled once for each
 * instruction set. Runs that it declines are read into channel rows, transformed a 32-bit word at
 * a time with single samples at the end, and written back. Both ways add the products in the same
 * order.
 */
#include "primitives/Twist.h"

#include <cstring>

#include "primitives/Rounding.h"

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so this path has to
// follow the file if it moves. What lies under HWY_ONCE is compiled a single time.
#define HWY_TARGET_INCLUDE "primitives/Twist.cpp"
#include <hwy/foreach_target.h>

#include "primitives/Lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kq::prim::HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR
// The order tables below have 16 entries, so a vector may not have more words than that.
constexpr int kMostLanes = 16;
using Words = hn::CappedTag<std::int32_t, kMostLanes>;

using Bytes = hn::Repartition<std::uint8_t, Words>;
using Floats = hn::Rebind<float, Words>;

// Words can move between the blocks of 16 bytes in a vector, bytes only within them.

HWY_INLINE hn::Vec<Words> MoveWords(hn::Vec<Words> words, const std::int32_t (&order)[kMostLanes]) {
    // Only as many entries of `order` are used as the vector has lanes. The mask keeps each index
    // inside the vector: with 8 lanes, index 9 becomes 1. Such wrapped entries only fill lanes
    // whose contents do not matter.
    const Words d;
    const auto lastLane = hn::Set(d, static_cast<std::int32_t>(hn::Lanes(d)) - 1);
    return hn::TableLookupLanes(words, hn::IndicesFromVec(d, hn::And(hn::LoadU(d, order), lastLane)));
}

/// One channel of the four pixels with which each block begins.
template <int kStep, int kChannel>
HWY_INLINE hn::Vec<Floats> ChannelOf(hn::Vec<Words> pixels) {
    // Each index word moves one byte to the bottom of a lane and clears the other three. For
    // channel 1 of three-byte pixels the four lanes receive bytes 1, 4, 7 and 10 of the block.
    constexpr std::uint32_t kLowByte = 0x80808000 + kChannel;  // an index with the top bit gives zero
    alignas(16) static constexpr std::uint32_t kOrder[] = {kLowByte, kLowByte + kStep, kLowByte + 2 * kStep,
                                                           kLowByte + 3 * kStep};
    const auto order = hn::BitCast(Words(), hn::LoadDup128(hn::RebindToUnsigned<Words>(), kOrder));
    return hn::ConvertTo(Floats(), hn::TableLookupBytesOr0(pixels, order));
}

/// Reads and writes a whole vector, of which pixels of three bytes fill three quarters.
template <int kStep>
HWY_INLINE void TwistVector(const std::uint8_t* from, std::uint8_t* to, const TwistMatrix& matrix) {
    // Four pixels of three bytes are three words. This puts three words at the start of each
    // block, where the byte lookups can reach them; the fourth is filler.
    static constexpr std::int32_t kSpreadWords[] = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0};
    // The way back: this drops the unused fourth byte of each pixel within a block, and kPackWords
    // then closes the gaps of one word between the blocks.
    alignas(16) static constexpr std::uint8_t kPackBytes[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0};
    static constexpr std::int32_t kPackWords[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0};
    const Words d;
    const Floats floats;
    auto pixels = hn::BitCast(d, hn::LoadU(Bytes(), from));
    pixels = kStep == 3 ? MoveWords(pixels, kSpreadWords) : pixels;
    const auto first = ChannelOf<kStep, 0>(pixels);
    const auto second = ChannelOf<kStep, 1>(pixels);
    const auto third = ChannelOf<kStep, 2>(pixels);
    // The additions run in the same order as in TwistWord, with separate multiplications, because
    // another order could round differently.
    const auto transform = [&](const std::array<float, 4>& row) HWY_ATTR {
        auto sum = hn::Add(hn::Mul(hn::Set(floats, row[0]), first), hn::Mul(hn::Set(floats, row[1]), second));
        sum = hn::Add(hn::Add(sum, hn::Mul(hn::Set(floats, row[2]), third)), hn::Set(floats, row[3]));
        return RoundToLowBits(floats, sum, UINT8_MAX);
    };
    // Channel 0 goes to the lowest byte of each word: results of 10, 20 and 30 become 0x1E140A.
    // This needs each result to stay within a byte, or it would spill into the next channel.
    auto results =
        hn::Or3(transform(matrix[0]), hn::ShiftLeft<8>(transform(matrix[1])), hn::ShiftLeft<16>(transform(matrix[2])));
    if constexpr (kStep == 3) {
        const auto order = hn::BitCast(d, hn::LoadDup128(Bytes(), kPackBytes));
        results = MoveWords(hn::TableLookupBytes(results, order), kPackWords);
    } else {
        // The top byte of each word comes from the original pixel, so a fourth channel passes
        // through unchanged.
        const auto colours = hn::Set(d, 0xFFFFFF);
        results = hn::OrAnd(hn::AndNot(colours, pixels), colours, results);
    }
    hn::StoreU(hn::BitCast(Bytes(), results), Bytes(), to);
}
#endif

/// Transforms a run of packed pixels without taking them apart into rows. False where that needs vectors.
template <int kStep>
bool TwistPackedBytes([[maybe_unused]] std::uint8_t* pixels, [[maybe_unused]] int count,
                      [[maybe_unused]] const TwistMatrix matrix) {
#if HWY_TARGET != HWY_SCALAR
    constexpr int kVectorBytes = 4 * kMostLanes;
    // A vector holds this many pixels, whether they have three or four bytes, since each pixel is
    // computed in a 32-bit lane.
    const int lanes = static_cast<int>(hn::Lanes(Words()));
    const int size = kStep * count;
    // Results wait here, since a vector reaches into pixels that the next one has to read.
    alignas(64) std::uint8_t results[kStep * RunBuffer<std::uint8_t>::kPixels + 2 * kVectorBytes];
    int done = 0;
    // A step needs a whole vector of input but advances only by the pixels done. With 4 lanes and
    // ten pixels of three bytes, it reads 16 of the 30 bytes at offsets 0 and 12, and stops at 24.
    for (; done + 4 * lanes <= size; done += kStep * lanes) {
        FetchAhead(pixels + done);
        TwistVector<kStep>(pixels + done, results + done, matrix);
    }
    // The tail is copied so that no vector reads beyond the run. It is shorter than a vector, yet
    // pixels of three bytes may need two steps: 63 bytes with 16 lanes are read at 0 and 48, which
    // ends within these 128 bytes.
    std::uint8_t rest[2 * kVectorBytes] = {};
    std::memcpy(rest, pixels + done, size - done);
    for (int i = 0; done + i < size; i += kStep * lanes) {
        TwistVector<kStep>(rest + i, results + done + i, matrix);
    }
    std::memcpy(pixels, results, size);
#endif
    return HWY_TARGET != HWY_SCALAR;
}

}  // namespace kq::prim::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

/// Transforms the pixels that a word of each row holds. In words as wide as a float, no sample leaves its vector lane.
template <class Word, class T>
void TwistWord(const ChannelRows<T>& rows, int x, const TwistMatrix& matrix, T max) {
    constexpr int kBits = 8 * sizeof(T);
    const auto load = [&](int channel) {
        Word word;
        std::memcpy(&word, rows[channel] + x, sizeof word);
        return word;
    };
    // All three words are loaded before the first result is stored, as each result depends on the
    // old values of all the channels.
    const Word words[] = {load(0), load(1), load(2)};
    const auto transform = [&](int channel) {
        const std::array<float, 4>& row = matrix[channel];
        Word result = 0;
#pragma GCC unroll 4
        for (int shift = 0; shift < int{8 * sizeof(Word)}; shift += kBits) {
            const auto term = [&](int i) {
                return row[i] * static_cast<std::int32_t>(words[i] >> shift & hwy::LimitsMax<T>());
            };
            // Clamping to `max` keeps a sample out of its neighbour's bits. With factors and
            // offset of at most 10000, the sum stays within 1966060000 in size, which fits the 32
            // bits that RoundToSample needs.
            result |= static_cast<Word>(RoundToSample<Word>(term(0) + term(1) + term(2) + row[3], max) << shift);
        }
        std::memcpy(rows[channel] + x, &result, sizeof result);
    };
    transform(0);
    transform(1);
    transform(2);
}

/// False, with nothing done, unless the channels are the first three bytes of packed pixels.
template <class T>
bool TwistPacked(const Channels<T>& image, Run run, const TwistMatrix& matrix, T max) {
    if constexpr (sizeof(T) == 1) {
        const auto& at = image.positions;
        // The vector routine clamps to 255 and expects this channel order, so another `max` or
        // order, such as 2, 1, 0, is declined.
        if (image.step >= 3 && at[0] == 0 && at[1] == 1 && at[2] == 2 && max == UINT8_MAX) {
            const auto twist = image.step == 3 ? KQ_DISPATCH(TwistPackedBytes<3>) : KQ_DISPATCH(TwistPackedBytes<4>);
            return twist(image.planes[0].Row(run.y) + run.x * image.step, run.count, matrix);
        }
    }
    return false;
}

}  // namespace

template <class T>
Status ColorTwist(const Channels<T>& image, Size size, const TwistMatrix& matrix, T max) {
    const Status status = image.Check(size);
    if (status == Status::Ok) {
        RunBuffer<T> buffer;
        ForEachRun(size, [&](Run run) {
            if (TwistPacked(image, run, matrix, max)) {
                return;
            }
            const ChannelRows<T> rows = ReadRun(image, run, buffer);
            // Four bytes or two 16-bit samples. A run of ten bytes takes two words, and the last
            // two samples go one by one.
            constexpr int kPerWord = sizeof(std::uint32_t) / sizeof(T);
            const int words = run.count / kPerWord;
            VectorLoop(words, [=](int word) { TwistWord<std::uint32_t>(rows, word * kPerWord, matrix, max); });
            for (int x = words * kPerWord; x < run.count; ++x) {
                TwistWord<T>(rows, x, matrix, max);
            }
            WriteRun(image, run, rows);
        });
    }
    return status;
}

template Status ColorTwist(const Channels<std::uint8_t>&, Size, const TwistMatrix&, std::uint8_t);
template Status ColorTwist(const Channels<std::uint16_t>&, Size, const TwistMatrix&, std::uint16_t);

}  // namespace kq::prim
#endif
