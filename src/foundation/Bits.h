#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kq {

/// Only bit `n` set, in a value of type T.
template <typename T>
constexpr T BitMaskOf(uint32_t n) {
    if (n >= static_cast<uint32_t>(std::numeric_limits<T>::digits)) {
        throw std::invalid_argument("shift value too large for this data type");
    }
    return static_cast<T>(T{1} << n);
}

constexpr uint32_t BitMask(uint32_t n) {
    return BitMaskOf<uint32_t>(n);
}

/// The YUV routines take their neutral chroma from these.
constexpr uint16_t BitMask16(uint32_t n) {
    return BitMaskOf<uint16_t>(n);
}

constexpr uint8_t BitMask8(uint32_t n) {
    return BitMaskOf<uint8_t>(n);
}

/// The lowest `n` bits set, and at least one.
constexpr uint64_t LowBitMask64(int n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n < 1 ? 1 : n)) - 1;
}

/// Rounds an address up to a multiple of `alignment`, a power of two.
template <typename T>
T* AlignPointer(T* address, uintptr_t alignment) {
    if (!std::has_single_bit(alignment)) {
        throw std::invalid_argument("invalid alignment");
    }
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(address) + alignment - 1) & ~(alignment - 1));
}

}  // namespace kq
