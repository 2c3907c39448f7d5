#pragma once

#include <cstdint>
#include <vector>

/// The choice of the code variant that the pixel loops run. It is process-wide and may be changed from any thread.
/// Until a choice is made, the best variant runs.
namespace kq::prim {

enum class InstructionSet { Generic, SSE4, AVX2, AVX512 };

/// The sets that this processor can run, from Generic up to the best.
std::vector<InstructionSet> SupportedInstructionSets();

InstructionSet ActiveInstructionSet();

/// Selects a set, or the best supported one below it.
void SelectInstructionSet(InstructionSet wanted = InstructionSet::AVX512);

const char* InstructionSetName(InstructionSet set);

/// Names a processor by the newest extension it has. The numbers appear in the log.
enum class ProcessorType : std::uint32_t {
    Unknown = 0,
    Unspecified = 38,
    SSE2 = 65,
    SSE3 = 66,
    SSSE3 = 67,
    SSE41 = 68,
    SSE42 = 69,
    AVX = 70,
};

ProcessorType GetProcessorType();

}  // namespace kq::prim
