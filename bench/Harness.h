#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

/// What the benchmark programs share: each is a list of cases, and each case prints rows of one Markdown table.
namespace kq::bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Case {
    const char* name;
    void (*run)();
};

/// Runs each case in a sandboxed process of its own, so that none sees the threads or the memory of another.
/// The arguments are `--smoke`, which runs everything too briefly to mean anything, and the names of the cases to run.
/// Answers the exit status: a case that throws fails, a missed target does not.
int RunCases(int argc, char** argv, std::initializer_list<Case> cases);

bool IsSmokeRun();
/// How long to measure: `wanted`, except in a smoke run.
Seconds Lasting(double wanted);

struct Target {
    enum class Kind { None, AtMost, AtLeast } kind = Kind::None;
    double bound = 0;
};
constexpr Target AtMost(double bound) {
    return {Target::Kind::AtMost, bound};
}
constexpr Target AtLeast(double bound) {
    return {Target::Kind::AtLeast, bound};
}

/// Prints one row.
void Report(const std::string& measure, double figure, Target target, const std::string& detail = {});

/// What all threads of this process have used so far.
Seconds CpuTime();
/// The value below which that share of them lies.
double Percentile(std::vector<double> values, double share);

struct Contender {
    std::function<void()> run;
    std::function<void()> prepare = [] {};  ///< before each run, untimed
};

/// The median seconds of each contender. They take turns, so that a busy machine slows them all alike.
std::vector<double> Race(const std::vector<Contender>& contenders, Seconds duration);

}  // namespace kq::bench
