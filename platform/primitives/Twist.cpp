#include "primitives/Twist.h"

#include "primitives/Dispatch.h"
#include "primitives/Rounding.h"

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
    const Word words[] = {load(0), load(1), load(2)};
    const auto transform = [&](int channel) {
        const std::array<float, 4>& row = matrix[channel];
        Word result = 0;
#pragma GCC unroll 4
        for (int shift = 0; shift < int{8 * sizeof(Word)}; shift += kBits) {
            const auto term = [&](int i) {
                return row[i] * static_cast<std::int32_t>(words[i] >> shift & hwy::LimitsMax<T>());
            };
            result |= static_cast<Word>(RoundToSample<Word>(term(0) + term(1) + term(2) + row[3], max) << shift);
        }
        std::memcpy(rows[channel] + x, &result, sizeof result);
    };
    transform(0);
    transform(1);
    transform(2);
}

}  // namespace

template <class T>
Status ColorTwist(const Channels<T>& image, Size size, const TwistMatrix& matrix, T max) {
    const Status status = image.Check(size);
    if (status == Status::Ok) {
        RunBuffer<T> buffer;
        ForEachRun(size, [&](Run run) {
            const ChannelRows<T> rows = ReadRun(image, run, buffer);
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
