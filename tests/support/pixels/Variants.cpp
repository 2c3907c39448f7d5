/*
 * Repeats a check under each supported instruction set and then on several threads, changing the
 * primitives' settings before each run.
 */
#include "support/pixels/Variants.h"

#include <gtest/gtest.h>

#include "primitives/Parallel.h"
#include "primitives/Processor.h"

namespace kq::test {

void ForEachVariant(const std::function<void()>& check) {
    const auto run = [&](prim::InstructionSet set, int threads) {
        SCOPED_TRACE(testing::Message() << prim::InstructionSetName(set) << " on " << threads << " thread(s)");
        prim::SelectInstructionSet(set);
        prim::SetThreading({.threads = threads, .minimumCost = 0});
        // This looks at the whole test, so a failure from before this function was called skips
        // the check as well.
        if (!testing::Test::HasFailure()) {
            check();
        }
    };
    const auto sets = prim::SupportedInstructionSets();
    for (const prim::InstructionSet set : sets) {
        run(set, 1);
    }
    run(sets.back(), 3);
    prim::SetThreading({});
}

}  // namespace kq::test
