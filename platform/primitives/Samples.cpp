/*
 * Converts, shifts, thins out and averages planes of 8-bit and 16-bit samples, row by row. The
 * conversions and shifts each supply a function for one sample and share one loop that checks the
 * planes and applies it. Thinning out picks a row loop by its step, and averaging sums the rows
 * directly. When a check fails, its status is returned and the row loops do not run.
 */
#include "primitives/Samples.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "primitives/Dispatch.h"

namespace kq::prim {
namespace {

// The result of `function` is cast to To, which drops the bits that do not fit. The left shifts
// rely on this; a caller that wants saturation has to clamp in its function, as Narrow does.
template <class From, class To, class Function>
Status TransformSamples(Plane<From> source, Plane<To> destination, Size size, Function function) {
    const Status status = CheckAll(size, source, destination);
    for (int y = 0; status == Status::Ok && y < size.height; ++y) {
        VectorLoop(size.width, [in = source.Row(y), out = destination.Row(y), function](int x) {
            out[x] = static_cast<To>(function(in[x]));
        });
    }
    return status;
}

template <int kStep, class T>
void CopyEveryNthOfRow(const T* source, T* destination, int count) {
    VectorLoop(count, [source, destination](int x) { destination[x] = source[std::ptrdiff_t{kStep} * x]; });
}

/// The shifts multiply, because a shift by a variable count would be done in 32-bit lanes.
std::uint16_t PowerOfTwo(int exponent) {
    return static_cast<std::uint16_t>(1U << exponent);
}

template <class From>
Status ShiftLeft(Plane<From> source, Plane<std::uint16_t> destination, Size size, int shift) {
    return TransformSamples(source, destination, size,
                            [factor = PowerOfTwo(shift)](From value) { return unsigned{value} * factor; });
}

}  // namespace

template <class T>
Status Mean(Plane<T> source, Size size, double& mean) {
    if (const Status status = source.Check(size); status != Status::Ok) {
        return status;
    }
    // Even 65536 samples of 65535 add up to 4294901760, just below 2^32. Wider rows are summed in
    // pieces, which the 64-bit total collects.
    constexpr int kSamplesPerSum = 1 << 16;  // what a 32-bit sum, which vectorises best, is sure to hold
    std::uint64_t sum = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; x += kSamplesPerSum) {
            const T* first = source.Row(y) + x;
            sum += std::accumulate(first, first + std::min(kSamplesPerSum, size.width - x), std::uint32_t{0});
        }
    }
    mean = static_cast<double>(sum) / (static_cast<double>(size.width) * size.height);
    return Status::Ok;
}

Status Widen(Plane<std::uint8_t> source, Plane<std::uint16_t> destination, Size size, int shift) {
    return ShiftLeft(source, destination, size, shift);
}

Status Narrow(Plane<std::uint16_t> source, Plane<std::uint8_t> destination, Size size) {
    // Without the minimum the cast would wrap, and 300 would become 44 instead of 255.
    return TransformSamples(source, destination, size,
                            [](std::uint16_t value) { return std::min<std::uint16_t>(value, UINT8_MAX); });
}

Status Shift(Plane<std::uint16_t> source, Plane<std::uint16_t> destination, Size size, int shift) {
    if (shift >= 0) {
        return ShiftLeft(source, destination, size, shift);
    }
    // A right shift by n multiplies by 2^(16 - n) and keeps the upper half of the 32-bit product.
    // For a shift of -4 the factor is 4096, so 0x1234 gives 0x01234000 >> 16 = 0x0123.
    return TransformSamples(source, destination, size, [factor = PowerOfTwo(16 + shift)](std::uint16_t value) {
        return std::uint32_t{value} * factor >> 16;
    });
}

template <class T>
Status CopyEveryNth(Plane<T> source, int step, Plane<T> destination, Size size) {
    // Entry step - 1 has that step as a compile-time stride. Once there is a row to copy, at()
    // throws std::out_of_range for a step outside 1 to 4.
    constexpr std::array kRows{CopyEveryNthOfRow<1, T>, CopyEveryNthOfRow<2, T>, CopyEveryNthOfRow<3, T>,
                               CopyEveryNthOfRow<4, T>};
    const Status status = destination.data ? CheckAll(size, source, destination) : Status::NullPointer;
    for (int y = 0; status == Status::Ok && y < size.height; ++y) {
        kRows.at(step - 1)(source.Row(y), destination.Row(y), size.width);
    }
    return status;
}

template Status CopyEveryNth(Plane<std::uint8_t>, int, Plane<std::uint8_t>, Size);
template Status CopyEveryNth(Plane<std::uint16_t>, int, Plane<std::uint16_t>, Size);
template Status Mean(Plane<std::uint8_t>, Size, double&);
template Status Mean(Plane<std::uint16_t>, Size, double&);

}  // namespace kq::prim
