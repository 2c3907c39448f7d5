// kq_list_bench: filling and loading a list of the property library, with Google Benchmark.
// Every case counts entries per second, at 1,000 entries, at 65,535 (a full list) and, for filling, at 300,000: a list
// holds no more than 65,535, and each of the others is refused at a cost that does not grow with the list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "foundation/Strings.h"
#include "props/PropHandling.h"
#include "support/Sandbox.h"

namespace kq::bench {
namespace {

constexpr std::int64_t kSmall = 1'000;
constexpr std::int64_t kLarge = 300'000;
constexpr std::int64_t kFull = 65'535;
constexpr const char* kRate = "entries/s";

std::vector<std::string> Names(std::int64_t count) {
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < count; ++i) {
        names.push_back("Entry" + std::to_string(i));
    }
    return names;
}

ListId NewList() {
    ListId list = 0;
    if (phCreateList(&list, "Filled", 0, ComponentFlag::ReadWrite, Caller::Owner) != 0) {
        throw std::runtime_error("no list");
    }
    return list;
}

/// Adds one property of each name, at `position`, and answers how many of them the list took.
std::int64_t Fill(ListId list, const std::vector<std::string>& names, std::int32_t position) {
    std::int64_t placed = 0;
    for (const std::string& name : names) {
        std::int32_t chosen = position;
        placed += phCreateProperty(list, name.c_str(), ValueType::Int, 1, ComponentFlag::ReadWrite, nullptr, &chosen,
                                   Caller::Owner) == 0;
    }
    return placed;
}

void CountEntries(benchmark::State& state, std::int64_t count) {
    state.counters[kRate] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void FillList(benchmark::State& state, std::int32_t position) {
    const std::vector<std::string> names = Names(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const ListId list = NewList();
        state.ResumeTiming();
        const std::int64_t placed = Fill(list, names, position);
        state.PauseTiming();
        if (placed != std::min(state.range(0), kFull)) {
            state.SkipWithError("the list took too few entries");
        }
        phDeleteList(list, Caller::Owner);
        state.ResumeTiming();
    }
    CountEntries(state, state.range(0));
}

/// A settings file that has a value for each entry of the list, loaded into it. The values are those that the list
/// holds already, so that what is timed is finding each entry and comparing its value.
void LoadList(benchmark::State& state) {
    const std::string file = test::Sandbox::Folder() / "filled.xml";
    const ListId list = NewList();
    Fill(list, Names(state.range(0)), InsertPosition::Append);
    if (phStoreList(list, file.c_str(), StorageFlag::ExactFileName, 0, Caller::Owner) != 0) {
        throw std::runtime_error("the list could not be stored");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(phLoadList(list, file.c_str(), StorageFlag::ExactFileName, 0, Caller::Owner));
    }
    phDeleteList(list, Caller::Owner);
    CountEntries(state, state.range(0));
}

/// Keeps each case's rate, for the rows that compare them.
class RateCollector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                failed = true;
            } else if (run.counters.contains(kRate)) {
                rates[run.benchmark_name()] = run.counters.at(kRate);
            }
        }
    }

    std::map<std::string, double> rates;
    bool failed = false;
};

/// A full list against one of 1,000, once both have run; where 300,000 were asked for, their rate is in the detail.
void ReportGrowth(const RateCollector& collector, const std::string& measure, const std::string& name, bool beyond) {
    const auto rate = [&](std::int64_t count) {
        const auto found = collector.rates.find(name + "/" + std::to_string(count));
        return found == collector.rates.end() ? 0 : found->second;
    };
    if (rate(kSmall) == 0 || rate(kFull) == 0 || (beyond && rate(kLarge) == 0)) {
        return;
    }
    std::string detail =
        FormatString("%.2f M entries/s at 1,000; %.2f M for 65,535", rate(kSmall) * 1e-6, rate(kFull) * 1e-6);
    if (beyond) {
        detail += FormatString("; %.2f M for 300,000, of which 234,465 are refused", rate(kLarge) * 1e-6);
    }
    Report(measure, rate(kFull) / rate(kSmall), AtLeast(0.3), detail);
}

}  // namespace
}  // namespace kq::bench

int main(int argc, char** argv) {
    using namespace kq::bench;
    // As with the other benchmark programs, --smoke runs each case once, too briefly to mean anything.
    std::vector<char*> arguments;
    std::string once = "--benchmark_min_time=0";
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(std::strcmp(argv[i], "--smoke") == 0 ? once.data() : argv[i]);
    }
    if (std::ranges::any_of(arguments, [](const char* argument) { return std::strcmp(argument, "--help") == 0; })) {
        std::printf("Usage: %s [--smoke] [--benchmark_OPTION=VALUE]...\n", argv[0]);
        std::fflush(stdout);  // the benchmark library's own help follows, and exits
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 2;
    }
    const kq::test::Sandbox sandbox(kq::test::Sandbox::Network::Unused);
    benchmark::RegisterBenchmark("FillAtFirstFree", FillList, kq::InsertPosition::FirstFree)
        ->Arg(kSmall)
        ->Arg(kFull)
        ->Arg(kLarge)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FillAppending", FillList, kq::InsertPosition::Append)
        ->Arg(kSmall)
        ->Arg(kFull)
        ->Arg(kLarge)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LoadSettings", LoadList)->Arg(kSmall)->Arg(kFull)->Unit(benchmark::kMillisecond);
    RateCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    ReportGrowth(collector, "Filling a list at the first free position, entries per second: a full list / 1,000",
                 "FillAtFirstFree", true);
    ReportGrowth(collector, "Filling a list by appending, entries per second: a full list / 1,000", "FillAppending",
                 true);
    ReportGrowth(collector, "Loading settings into a list, entries per second: a full list / 1,000", "LoadSettings",
                 false);
    return collector.failed ? 1 : 0;
}
