/*
 * Runs the chosen benchmark cases one after another, each in a forked child, and turns the outcome
 * into an exit status. RunCases reads all the arguments before it forks, so that a child inherits
 * the smoke flag that IsSmokeRun, Lasting and Race go by. Inside the child, a case measures with
 * helpers such as Race and CpuTime and prints its rows through Report. The parent learns from the
 * child only its wait status.
 */
#include "bench/Harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <span>

#include "foundation/Directories.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/Strings.h"
#include "support/Sandbox.h"

namespace kq::bench {
namespace {

constexpr int kFailure = 1;
constexpr int kWrongUsage = 2;

bool g_smokeRun = false;

/// A debug-flags file that names no logger keeps the driver's start-up notes out of the table.
void SilenceLog() {
    std::filesystem::create_directories(GetLogDirectory());
    std::ofstream(GetLogDirectory() + "/" + kDebugFlagsFileName) << "<DebugWriterList/>";
}

// The try block spans the whole function, so the sandbox is already destroyed when the handler
// prints the message. An exception of a type not derived from std::exception ends the child
// abnormally, which the parent counts as a failure too.
int RunHere(const Case& benchmark) try {
    const test::Sandbox sandbox(test::Sandbox::Network::Private);
    SilenceLog();
    benchmark.run();
    return 0;
} catch (const std::exception& exception) {
    std::fprintf(stderr, "%s: %s\n", benchmark.name, exception.what());
    return kFailure;
}

bool RunInChild(const Case& benchmark) {
    const pid_t child = fork();
    if (child == 0) {
        // The child must exit here, or it would return into the parent's loop and run the
        // remaining cases as well. std::exit does not unwind the stack, but RunHere has returned
        // by then and its sandbox is gone.
        std::exit(RunHere(benchmark));
    }
    int status = 0;
    // A failed fork gives -1 and is never waited for. The raw status is 0 only after a normal exit
    // with code 0, so death by a signal counts as a failure.
    const bool succeeded = child > 0 && waitpid(child, &status, 0) == child && status == 0;
    if (!succeeded) {
        std::fprintf(stderr, "the case \"%s\" failed\n", benchmark.name);
    }
    return succeeded;
}

void PrintUsage(const std::string& program, std::initializer_list<Case> cases) {
    std::printf("Usage: %s [--smoke] [CASE]...\nRuns the cases named, or all of them:", program.c_str());
    std::ranges::for_each(cases, [](const Case& each) { std::printf(" %s", each.name); });
    std::printf(".\n--smoke runs everything too briefly to mean anything.\n");
}

}  // namespace

int RunCases(int argc, char** argv, std::initializer_list<Case> cases) {
    const std::string program = std::filesystem::path(argv[0]).filename();
    // A set, so a case named twice runs once; the order of running is that of `cases`, not of the
    // command line.
    std::set<std::string> wanted;
    for (const std::string argument : std::span(argv + 1, argv + argc)) {
        const bool isCase = std::ranges::any_of(cases, [&](const Case& each) { return argument == each.name; });
        if (argument == "--help" || argument == "-h") {
            PrintUsage(program, cases);
            return 0;
        }
        if (argument == "--smoke") {
            g_smokeRun = true;
        } else if (isCase) {
            wanted.insert(argument);
        } else {
            std::fprintf(stderr, "%s: %s '%s'; try '%s --help'\n", program.c_str(),
                         argument.starts_with('-') ? "unknown option" : "no case is named", argument.c_str(),
                         program.c_str());
            return kWrongUsage;
        }
    }
    const auto isWanted = [&](const Case& each) { return wanted.contains(each.name); };
    const auto fails = [&](const Case& each) { return (wanted.empty() || isWanted(each)) && !RunInChild(each); };
    // count_if visits every case, so one failure does not keep the later ones from running.
    return std::ranges::count_if(cases, fails) == 0 ? 0 : kFailure;
}

bool IsSmokeRun() {
    return g_smokeRun;
}

Seconds Lasting(double wanted) {
    constexpr double kSmokeShare = 0.005;
    return Seconds(g_smokeRun ? wanted * kSmokeShare : wanted);
}

void Report(const std::string& measure, double figure, Target target, const std::string& detail) {
    std::string goal;
    std::string verdict;
    if (target.kind != Target::Kind::None) {
        const bool isCeiling = target.kind == Target::Kind::AtMost;
        goal = FormatString("%s %g", isCeiling ? "≤" : "≥", target.bound);
        verdict = (isCeiling ? figure <= target.bound : figure >= target.bound) ? "met" : "**missed**";
    }
    // Whole figures and those from 100 up go without decimals: 3 prints as 3, 123.4 as 123, but
    // 1.234 as 1.23.
    const int decimals = figure == std::round(figure) || figure >= 100 ? 0 : 2;
    std::printf("| %s | %.*f | %s | %s | %s |\n", measure.c_str(), decimals, figure, goal.c_str(), verdict.c_str(),
                detail.c_str());
    // Rows still in the buffer would be lost if the case crashed later on.
    std::fflush(stdout);
}

Seconds CpuTime() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Picks the nearest rank without interpolating: nine values at 0.5 give index 4, four give index
// 2, the upper of the middle two. There must be at least one value, as the size minus one would
// wrap.
double Percentile(std::vector<double> values, double share) {
    std::ranges::sort(values);
    return values.at(static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5));
}

std::vector<double> Race(const std::vector<Contender>& contenders, Seconds duration) {
    const std::size_t fewestRounds = g_smokeRun ? 1 : 9;
    std::vector<std::vector<double>> times(contenders.size());
    // Goes on until there are enough rounds and the time is up, whichever comes later. The clock
    // is checked only between rounds, so each contender gets equally many samples. At least one
    // contender is needed, since times[0] counts the rounds.
    for (const auto end = Clock::now() + duration; times[0].size() < fewestRounds || Clock::now() < end;) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            contenders[i].prepare();
            const auto start = Clock::now();
            contenders[i].run();
            times[i].push_back(Seconds(Clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (const auto& each : times) {
        medians.push_back(Percentile(each, 0.5));
    }
    return medians;
}

}  // namespace kq::bench
