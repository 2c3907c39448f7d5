/*
 * Replays the seeds of each fuzz target, and the inputs kept in its findings folder, as ordinary
 * tests. An input passes if the target returns without crashing or throwing.
 */
#include <gtest/gtest.h>

#include "Target.h"
#include "os/Files.h"

namespace kq::fuzz {
namespace {

class FuzzTarget : public testing::TestWithParam<Target> {};

INSTANTIATE_TEST_SUITE_P(All, FuzzTarget, testing::ValuesIn(AllTargets()),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(FuzzTarget, SurvivesItsSeedsAndWhatOnceBrokeIt) {
    std::vector<std::string> inputs = GetParam().seeds();
    // With an error code, a missing folder gives an empty range instead of an exception, so a
    // target without findings runs its seeds alone.
    std::error_code noFindings;
    for (const auto& file :
         std::filesystem::directory_iterator(KQ_FUZZ_FINDINGS "/" + std::string(GetParam().name), noFindings)) {
        ASSERT_FALSE(os::ReadOwnFile(file, inputs.emplace_back()));
    }
    for (const std::string& input : inputs) {
        GetParam().run(os::AsBytes(input));
    }
}

}  // namespace
}  // namespace kq::fuzz
