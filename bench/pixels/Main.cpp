// kq_pixel_bench: the pixel workers against OpenCV and against a copy.

#include <cmath>
#include <thread>

#include "bench/Harness.h"
#include "bench/pixels/Jobs.h"
#include "foundation/Strings.h"
#include "primitives/Parallel.h"
#include "primitives/Processor.h"

namespace kq::bench {
namespace {

using namespace std::chrono_literals;
using prim::InstructionSet;

constexpr prim::Size kFrame{2448, 2048};
// Zero goes to SetThreading as the thread count, and in IdleThreads it also marks which list a
// figure belongs to.
constexpr int kAllThreads = 0;

/// Each contender runs once more than is timed, so that it finds the caches as a stream of frames leaves them.
Contender Warm(
    Workbench& bench, std::function<void()> run, std::function<void()> configure = [] {}) {
    // The settings come first, so that the untimed run has the threads and instruction set of the
    // timed ones. The second refill is there because that run may have overwritten the noise. The
    // bench is held by reference and must outlive the contender.
    return {run, [&bench, run, configure] {
                configure();
                bench.Refill();
                run();
                bench.Refill();
            }};
}

// The settings are made anew in each preparation because contenders of one race ask for different
// ones: OneThread sets the default against AVX2, AllThreads all threads against one.
Contender Ours(Workbench& bench, int threads, InstructionSet set = InstructionSet::AVX512) {
    return Warm(
        bench, [&bench] { bench.RunWorker(); },
        [=] {
            prim::EnableDynamicThreadCount();  // as the driver does
            prim::SetThreading({.threads = threads});
            prim::SelectInstructionSet(set);
        });
}

Contender Copy(Workbench& bench) {
    return Warm(bench, [&bench] { bench.RunCopy(); });
}

/// A frame finds every pool's threads asleep, not spinning after the one before.
Contender AfterPause(Contender contender) {
    return {contender.run, [prepare = contender.prepare] {
                prepare();
                std::this_thread::sleep_for(5ms);
            }};
}

/// OpenCV where it can do the job, else the copy.
Contender Reference(Workbench& bench) {
    return bench.CounterpartRun() ? Warm(bench, bench.CounterpartRun()) : Copy(bench);
}

void ReportJob(const Job& job, const Workbench& bench, const char* threads, double ratio, const std::string& detail) {
    const bool hasCounterpart = bench.CounterpartRun() != nullptr;
    // A job's limit is a multiple of OpenCV's time if it names a counterpart. If it names one but
    // there is no call for it, the ratio is to a copy, so the figure is reported without a target.
    const bool hasTarget = hasCounterpart || job.counterpart == Counterpart::None;
    Report(FormatString("%s, %s / %s", job.name, threads, hasCounterpart ? "OpenCV" : "copy"), ratio,
           hasTarget ? AtMost(job.limit) : Target{}, detail);
}

void OneThread() {
    SetCounterpartThreads(1);
    // Takes the last entry for the highest set.
    const bool hasMoreThanAVX2 = prim::SupportedInstructionSets().back() > InstructionSet::AVX2;
    for (const Job& job : AllJobs()) {
        Workbench bench(job, kFrame);
        // The times come in the order of the contenders. With 2 ms for ours, 4 ms for the
        // reference and 1 ms for the copy, the ratio is 0.5 and the detail reads 2.00 ms, 2.0
        // copies.
        const auto times =
            Race({Ours(bench, 1), Reference(bench), Copy(bench), Ours(bench, 1, InstructionSet::AVX2)}, Lasting(0.7));
        ReportJob(job, bench, "one thread", times[0] / times[1],
                  FormatString("%.2f ms, %.1f copies", times[0] * 1e3, times[0] / times[2]) +
                      (hasMoreThanAVX2 ? FormatString("; held to AVX2: %.2f", times[3] / times[1]) : ""));
    }
}

void AllThreads() {
    for (const Job& job : AllJobs()) {
        Workbench bench(job, kFrame);
        const auto times =
            Race({AfterPause(Ours(bench, kAllThreads)), AfterPause(Reference(bench)), AfterPause(Ours(bench, 1))},
                 Lasting(0.8));
        ReportJob(job, bench, "all threads", times[0] / times[1],
                  FormatString("%.2f ms, %.1f times as fast as one thread", times[0] * 1e3, times[2] / times[0]));
    }
}

/// The worst figure over all jobs, and their median.
void ReportWorst(const std::string& measure, Target target, const std::function<double(const Job&)>& figureOf) {
    std::vector<double> figures;
    // Keeps the order of AllJobs, so that the position of the largest figure leads to its job's
    // name below. There must be at least one job, as that figure is dereferenced.
    std::ranges::transform(AllJobs(), std::back_inserter(figures), figureOf);
    const auto worst = std::ranges::max_element(figures);
    Report(measure + ", worst job", *worst, target,
           FormatString("%s; median %.2f", AllJobs()[worst - figures.begin()].name, Percentile(figures, 0.5)));
}

void Growth() {
    constexpr prim::Size kSmall{640, 480};
    const prim::Size large = IsSmokeRun() ? kSmall : prim::Size{5120, 3840};
    // 5120 * 3840 / (640 * 480) = 64, or 1 in a smoke run. A job that takes 96 times as long for
    // the large image gets 96 / 64 = 1.5.
    const double morePixels = 1.0 * large.width * large.height / (kSmall.width * kSmall.height);
    // The lambda fills this while ReportWorst goes through the jobs, so it has its final value,
    // the largest growth seen, after that call.
    double copyGrowth = 0;
    ReportWorst("Time per pixel at 20 megapixels / at 0.3, one thread", {}, [&](const Job& job) {
        Workbench few(job, kSmall);
        Workbench many(job, large);
        const auto times = Race({Ours(many, 1), Ours(few, 1), Copy(many), Copy(few)}, Lasting(0));
        copyGrowth = std::max(copyGrowth, times[2] / times[3] / morePixels);
        return times[0] / times[1] / morePixels;
    });
    Report("The same for the copy, which leaves the caches too", copyGrowth, {});
}

void SmallImages() {
    constexpr double kJitter = 0.1;
    for (const prim::Size size : {prim::Size{64, 48}, {640, 480}, {1280, 960}}) {
        ReportWorst(FormatString("%dx%d: all threads / one", size.width, size.height), AtMost(1 + kJitter),
                    [size](const Job& job) {
                        Workbench bench(job, size);
                        const auto times = Race({Ours(bench, kAllThreads), Ours(bench, 1)}, Lasting(0.08));
                        return times[0] / times[1];
                    });
    }
}

/// Frames come with pauses between them, in which threads that spin would show.
void IdleThreads() {
    constexpr auto kPause = 20ms;
    Workbench bench(AllJobs().front(), kFrame);
    std::vector<double> working[2];
    std::vector<double> pausing;
    // Runs at least one round even if the time is up at once, since the medians below need
    // figures.
    for (const auto end = Clock::now() + Lasting(2); pausing.empty() || Clock::now() < end;) {
        for (const int threads : {1, kAllThreads}) {
            const Contender frame = Ours(bench, threads);
            frame.prepare();
            // Lets the threads that the preparation woke fall asleep, so that their CPU time is
            // not charged to the frame.
            std::this_thread::sleep_for(kPause);
            const Seconds start = CpuTime();
            frame.run();
            // One millisecond for the threads to settle. CPU time spent in it still counts as
            // work, what follows as idling.
            std::this_thread::sleep_for(kPause / 20);
            const Seconds done = CpuTime();
            std::this_thread::sleep_for(kPause);
            working[threads == kAllThreads].push_back((done - start).count());
            if (threads == kAllThreads) {
                // CPU time over the length of the pause: 0.2 ms in 20 ms is 0.01, shown as 1 %.
                pausing.push_back((CpuTime() - done) / kPause);
            }
        }
    }
    const double onAll = Percentile(working[1], 0.5);
    Report("CPU time of a demosaic: all threads / one", onAll / Percentile(working[0], 0.5), {},
           FormatString("%.2f ms", onAll * 1e3));
    const double idle = 100 * Percentile(pausing, 0.5);
    Report("Pixel threads between frames, % of a core", idle, AtMost(1));
    // Above 1 % the target is missed; above 10 % the case also throws, after the figure has been
    // reported.
    if (constexpr double kSpinning = 10; idle > kSpinning) {  // no load on the machine explains that
        throw std::runtime_error("the pixel threads spin while they have no work");
    }
}

}  // namespace
}  // namespace kq::bench

int main(int argc, char** argv) {
    using namespace kq::bench;
    return RunCases(argc, argv,
                    {{"one-thread", OneThread},
                     {"all-threads", AllThreads},
                     {"growth", Growth},
                     {"small-images", SmallImages},
                     {"idle-threads", IdleThreads}});
}
