/*
 * Finds out which instruction sets the processor has and keeps the process-wide choice among them
 * in one atomic. The choice starts as the best supported set, when Active() is first called, and
 * SelectInstructionSet() replaces it by one from the same list. GetProcessorType() asks the
 * compiler's builtin instead and does not touch the choice.
 */
#include "primitives/Processor.h"

#include <hwy/targets.h>

#include <algorithm>
#include <atomic>

namespace kq::prim {
namespace {

std::atomic<InstructionSet>& Active() {
    static std::atomic<InstructionSet> active{SupportedInstructionSets().back()};
    return active;
}

}  // namespace

std::vector<InstructionSet> SupportedInstructionSets() {
    // Must keep the order of the enumerators: back() is taken as the best set, and upper_bound()
    // needs a sorted list.
    constexpr std::pair<std::int64_t, InstructionSet> kTargets[] = {
        {HWY_SSE4, InstructionSet::SSE4}, {HWY_AVX2, InstructionSet::AVX2}, {HWY_AVX3, InstructionSet::AVX512}};
    static const std::int64_t supported = hwy::SupportedTargets();

    std::vector sets{InstructionSet::Generic};
    for (const auto& [target, set] : kTargets) {
        if (supported & target) {
            sets.push_back(set);
        }
    }
    return sets;
}

InstructionSet ActiveInstructionSet() {
    return Active().load(std::memory_order_relaxed);
}

void SelectInstructionSet(InstructionSet wanted) {
    const auto sets = SupportedInstructionSets();
    // Generic is in every list and the lowest, so there is an element to step back to. If AVX2 is
    // the best, asking for AVX512 finds the end and gives AVX2.
    Active() = *std::prev(std::ranges::upper_bound(sets, wanted));
}

const char* InstructionSetName(InstructionSet set) {
    constexpr const char* kNames[] = {"generic", "SSE4", "AVX2", "AVX-512"};
    return kNames[static_cast<int>(set)];
}

ProcessorType GetProcessorType() {
#if HWY_ARCH_X86
    const std::pair<bool, ProcessorType> extensions[] = {
        {__builtin_cpu_supports("avx"), ProcessorType::AVX},
        {__builtin_cpu_supports("sse4.2"), ProcessorType::SSE42},
        {__builtin_cpu_supports("sse4.1"), ProcessorType::SSE41},
        {__builtin_cpu_supports("ssse3"), ProcessorType::SSSE3},
        {__builtin_cpu_supports("sse3"), ProcessorType::SSE3},
        {__builtin_cpu_supports("sse2"), ProcessorType::SSE2},
    };
    // Newest first, as the first one present is the answer.
    for (const auto& [present, type] : extensions) {
        if (present) {
            return type;
        }
    }
#endif
    return ProcessorType::Unspecified;
}

}  // namespace kq::prim
