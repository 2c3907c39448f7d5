/*
 * Runs each program and script of a table with --help, with an unknown option and, where the row
 * has one, with a malformed number, and checks the exit status and both output streams. One helper
 * states what a refusal looks like, so a new tool needs just a row in the table.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "support/Sandbox.h"
#include "support/Shell.h"

namespace kq::test {
namespace {

using testing::HasSubstr;

struct Usage {
    std::string program;    ///< in the build's bin/, or a script
    std::string badNumber;  ///< arguments with a malformed number; none when empty
};

std::vector<Usage> Programs() {
    const std::string scripts = std::string(KQ_SOURCE_FOLDER) + "/scripts/";
    std::vector<Usage> programs = {
        {"kqhost", "grab -n 12x"}, {"kqcamsim", "--fps 12x"},    {"kqsoak", "60 12x"},
        {scripts + "bench"},       {scripts + "demo"},           {scripts + "format"},
        {scripts + "fuzz", "12x"}, {scripts + "soak", "60 12x"}, {scripts + "test"},
    };
    // Without the benchmarks in the build their commands would not exist, and the --help check
    // would fail.
    if (KQ_BENCHMARKS_BUILT) {
        for (const char* bench : {"kq_feature_bench", "kq_list_bench", "kq_pixel_bench", "kq_stream_bench"}) {
            programs.push_back({bench});
        }
    }
    return programs;
}

/// A refusal is one line on standard error that names what was wrong, and nothing else.
void ExpectRefusal(const CommandResult& result, const std::string& named) {
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errors, HasSubstr(named));
    // Two checks make it one whole line: "a", a newline and "b" hold one newline too, but do not
    // end with it.
    EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1) << result.errors;
    EXPECT_TRUE(result.errors.ends_with('\n')) << result.errors;
}

TEST(Usage, EveryProgramAndScriptAnswersHelpAndRefusesWhatItCannotTake) {
    for (const auto& [program, badNumber] : Programs()) {
        SCOPED_TRACE(program);
        const CommandResult help = RunCommand(program + " --help");
        EXPECT_EQ(help.status, 0) << help.errors;
        EXPECT_THAT(help.output, HasSubstr("Usage"));
        EXPECT_EQ(help.errors, "");

        ExpectRefusal(RunCommand(program + " --no-such-option"), "--no-such-option");
        if (!badNumber.empty()) {
            // The malformed numbers in the table all contain 12x; a row with another one would
            // need its own expected text.
            ExpectRefusal(RunCommand(program + " " + badNumber), "12x");
        }
    }
}

}  // namespace
}  // namespace kq::test
