/*
 * Flips an image in place by exchanging the pixels of a row with those of its partner, which is
 * the row itself when only columns are flipped. Mirror() finds the partner, the pixel to start
 * from and the direction, and picks ExchangePixels() by the step. Pixels of 1, 2 or 4 samples
 * travel as one word under a bit mask, those of three go through ExchangeTriples(). When rows are
 * flipped, the bands must stay within RowsToMirror(), or a pair would be exchanged twice and end
 * as it began.
 */
#include "primitives/Mirror.h"

#include <array>

#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

using Byte = std::uint8_t;

/// Exchanges the bits `mask` of the first `count` pixels of one row with those of the first pixels of another, or of
/// its last ones, backwards, from `other` down.
template <class Word, int kDirection>
void ExchangeWords(Byte* row, Byte* other, int count, Word mask) {
    VectorLoop(count, [=](std::ptrdiff_t x) {
        Byte* const mine = row + x * std::ptrdiff_t{sizeof(Word)};
        Byte* const theirs = other + x * (kDirection * std::ptrdiff_t{sizeof(Word)});
        Word first;
        Word second;
        std::memcpy(&first, mine, sizeof first);
        std::memcpy(&second, theirs, sizeof second);
        // Holds only masked bits, so the two XORs exchange those and keep the rest: 0xAB and 0xCD
        // under mask 0x0F differ by 0x06 and become 0xAD and 0xCB.
        const auto difference = static_cast<Word>((first ^ second) & mask);
        first ^= difference;
        second ^= difference;
        std::memcpy(mine, &first, sizeof first);
        std::memcpy(theirs, &second, sizeof second);
    });
}

/// The same for pixels of three samples, which fill no word.
template <class T>
void ExchangeTriples(T* row, T* other, int count, int direction, unsigned positions) {
    constexpr unsigned kAll = 0b111;
    // Forwards, whole pixels are just a run of 3 * count samples. Backwards the pixels change
    // order but the samples within them do not, hence the loop.
    if (positions == kAll && direction > 0) {
        return ExchangeWords<T, 1>(reinterpret_cast<Byte*>(row), reinterpret_cast<Byte*>(other), 3 * count,
                                   hwy::LimitsMax<T>());
    }
    for (int x = 0; x < count; ++x, row += 3, other += 3 * direction) {
        for (int position = 0; position < 3; ++position) {
            if ((positions >> position & 1) != 0) {
                std::swap(row[position], other[position]);
            }
        }
    }
}

template <class T, int kStep>
void ExchangePixels(T* row, T* other, int count, int direction, unsigned positions) {
    if constexpr (kStep == 3) {
        ExchangeTriples(row, other, count, direction, positions);
    } else {
        using Word = hwy::UnsignedFromSize<kStep * sizeof(T)>;
        // For four bytes, positions 0b0111 give 0x00FFFFFF. The shift needs 64 bits, since
        // position 3 of 16-bit samples lies 48 bits up.
        std::uint64_t mask = 0;
        for (int position = 0; position < kStep; ++position) {
            mask |= (positions >> position & 1) * (std::uint64_t{hwy::LimitsMax<T>()} << 8 * sizeof(T) * position);
        }
        (direction > 0 ? ExchangeWords<Word, 1> : ExchangeWords<Word, -1>)(reinterpret_cast<Byte*>(row),
                                                                           reinterpret_cast<Byte*>(other), count,
                                                                           static_cast<Word>(mask));
    }
}

}  // namespace

int RowsToMirror(int height, Flip flip) {
    // Of five rows, flipping rows alone exchanges 2 pairs and leaves the middle one; with columns
    // too, the middle row has to be reversed as well, which makes 3.
    return !flip.rows ? (flip.columns ? height : 0) : (flip.columns ? (height + 1) / 2 : height / 2);
}

template <class T>
Status Mirror(Plane<T> image, Size size, SampleChoice samples, Flip flip, RowBand band) {
    constexpr std::array kByStep{ExchangePixels<T, 1>, ExchangePixels<T, 2>, ExchangePixels<T, 3>,
                                 ExchangePixels<T, 4>};
    const Status status = image.Check(size, samples.step);
    for (int y = band.begin; status == Status::Ok && y < band.end; ++y) {
        const int partner = flip.rows ? size.height - 1 - y : y;
        T* const other = image.Row(partner) + (flip.columns ? (size.width - 1) * samples.step : 0);
        // A row that is its own partner is exchanged from both ends towards the middle, so half
        // its pixels are enough.
        kByStep[samples.step - 1](image.Row(y), other, partner == y ? size.width / 2 : size.width,
                                  flip.columns ? -1 : 1, samples.positions);
    }
    return status;
}

template Status Mirror(Plane<std::uint8_t>, Size, SampleChoice, Flip, RowBand);
template Status Mirror(Plane<std::uint16_t>, Size, SampleChoice, Flip, RowBand);

}  // namespace kq::prim
