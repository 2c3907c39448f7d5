#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>

namespace kq {

/// Only bit `n` set.
constexpr uint32_t BitMask(uint32_t n) {
    if (n > 31) {
        throw std::invalid_argument("shift value too large for this data type");
    }
    return uint32_t{1} << n;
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
