#pragma once

#include <hwy/highway.h>

#include <cstring>

#include "primitives/Processor.h"

/// Two ways to write one pixel loop for every instruction set. Include this in source files only, of a library that
/// has kq_vectorise().
///
/// - Arithmetic on neighbouring samples is a plain loop, given to VectorLoop().
/// - Whatever shuffles lanes is written with Highway's operations in a file that includes <hwy/foreach_target.h>, and
///   called through KQ_DISPATCH. Interleave.cpp shows the pattern.

/// The active instruction set's variant of a function, or function template, that lies in HWY_NAMESPACE.
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4)
#define KQ_DISPATCH(...)                                                                                       \
    ::kq::prim::detail::ChooseVariant(&HWY_NAMESPACE::__VA_ARGS__, &N_SSE4::__VA_ARGS__, &N_AVX2::__VA_ARGS__, \
                                      &N_AVX3::__VA_ARGS__)
#else
#define KQ_DISPATCH(...) HWY_NAMESPACE::__VA_ARGS__
#endif

namespace kq::prim {
namespace detail {

template <class Function>
Function ChooseVariant(Function generic, Function sse4, Function avx2, Function avx512) {
    const Function variants[] = {generic, sse4, avx2, avx512};
    return variants[static_cast<int>(ActiveInstructionSet())];
}

// Flattening pulls the body into the loop, where it is compiled for the loop's instruction set.
#define KQ_DEFINE_LOOP(name, ...)                                   \
    template <class Body>                                           \
    [[gnu::flatten, __VA_ARGS__]] void name(int count, Body body) { \
        _Pragma("GCC ivdep") for (int i = 0; i < count; ++i) {      \
            body(i);                                                \
        }                                                           \
    }

KQ_DEFINE_LOOP(GenericLoop, gnu::noinline)
#if HWY_ARCH_X86
KQ_DEFINE_LOOP(SSE4Loop, gnu::target(HWY_TARGET_STR_SSE4))
KQ_DEFINE_LOOP(AVX2Loop, gnu::target(HWY_TARGET_STR_AVX2))
KQ_DEFINE_LOOP(AVX512Loop, gnu::target(HWY_TARGET_STR_AVX3))
#endif
#undef KQ_DEFINE_LOOP

}  // namespace detail

/// Calls body(0) to body(count - 1), vectorised for the active instruction set. No call may read what another writes.
/// The body should capture by value, and cast intermediate results to the narrowest type that holds them.
template <class Body>
void VectorLoop(int count, Body body) {
#if HWY_ARCH_X86
    detail::ChooseVariant(&detail::GenericLoop<Body>, &detail::SSE4Loop<Body>, &detail::AVX2Loop<Body>,
                          &detail::AVX512Loop<Body>)(count, body);
#else
    detail::GenericLoop(count, body);
#endif
}

/// The unsigned type of twice a sample's width.
template <class T>
using Wide = hwy::MakeWide<T>;

/// Two neighbouring samples. Moving them as one word lets a loop treat even and odd columns differently without a
/// shuffle.
template <class T>
struct Pair {
    static constexpr int kBits = 8 * sizeof(T);

    Wide<T> first;
    Wide<T> second;

    static Pair Load(const T* samples) {
        Wide<T> word;
        std::memcpy(&word, samples, sizeof word);
        return {static_cast<Wide<T>>(word & hwy::LimitsMax<T>()), static_cast<Wide<T>>(word >> kBits)};
    }

    /// Both values must fit a sample.
    void Store(T* samples) const {
        const auto word = static_cast<Wide<T>>(first | second << kBits);
        std::memcpy(samples, &word, sizeof word);
    }
};

}  // namespace kq::prim
