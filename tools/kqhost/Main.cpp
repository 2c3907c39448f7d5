/*
 * Runs the steps of the command line in order on one workbench and turns the outcome into the exit
 * status. The first step that throws ends the run. RunSteps() reports such a failure itself, while
 * the workbench still exists; the handler on main() is left with what fails outside the steps,
 * such as parsing or setting up.
 */
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "kqhost/DriverLog.h"
#include "kqhost/Steps.h"

namespace kqhost {
namespace {

/// A reader that has seen enough, as in 'kqhost tree | head', is no failure.
void FlushResults() {
    if (std::fflush(stdout) != 0 && errno != EPIPE) {
        throw std::system_error(errno, std::generic_category(), "cannot write the results");
    }
}

void Run(Workbench& bench, const Step& step) {
    switch (step.verb) {
    case Verb::List:
        return List(bench);
    case Verb::Tree:
        return Tree(bench.Locate(step.path, Purpose::Show));
    case Verb::Get:
        return Get(bench.Locate(step.path, Purpose::Read));
    case Verb::Set:
        return Set(bench.Locate(step.path, Purpose::Write), step.arguments.front());
    case Verb::Call:
        return Call(bench.Locate(step.path, Purpose::Call), step.arguments);
    case Verb::Grab:
        return Grab(bench.OpenCamera(), step);
    }
}

/// Called while the camera is still open: closing it may log more.
ExitStatus Report(const std::exception& failure) {
    // Results printed so far go out first, so that they stand before the message when both streams
    // share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "kqhost: %s\n", failure.what());
    const auto* withHint = dynamic_cast<const Failure*>(&failure);
    // The driver's own reason takes precedence over the hint. With -v Reason() is empty, so the
    // hint is shown then.
    if (const std::string reason = DriverLog::Reason(); !reason.empty()) {
        std::fprintf(stderr, "The driver says: %s\n", reason.c_str());
    } else if (withHint != nullptr) {
        std::fprintf(stderr, "%s\n", withHint->hint.c_str());
    }
    return kStepFailed;
}

ExitStatus RunSteps(Workbench& bench, const std::vector<Step>& steps) try {
    for (const Step& step : steps) {
        if (!Interrupted()) {
            Run(bench, step);
            FlushResults();
            // A step that succeeded may have logged errors as well; dropping them keeps them from
            // being given as the reason for a later step's failure.
            DriverLog::Forget();
        }
    }
    // Reached after the remaining steps were skipped, but also when the interrupt came during the
    // last one, so an interrupted run does not count as a success.
    if (Interrupted()) {
        throw std::runtime_error("interrupted");
    }
    return kSuccess;
} catch (const std::exception& failure) {
    return Report(failure);
}

}  // namespace
}  // namespace kqhost

int main(int argc, char** argv) try {
    using namespace kqhost;
    const CommandLine command = ParseCommandLine(argc, argv);
    if (command.finished) {
        return *command.finished;
    }
    command.verbose ? DriverLog::Show() : DriverLog::KeepAside();
    CatchInterrupts();
    Workbench bench(command.serial);
    return RunSteps(bench, command.steps);
} catch (const std::exception& failure) {
    return kqhost::Report(failure);
}
