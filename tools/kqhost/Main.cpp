#include <cerrno>
#include <cstdio>
#include <system_error>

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
        return Tree(bench.Locate(step.path));
    case Verb::Get:
        return Get(bench.Locate(step.path));
    case Verb::Set:
        return Set(bench.Locate(step.path), step.arguments.front());
    case Verb::Call:
        return Call(bench.Locate(step.path), step.arguments);
    case Verb::Grab:
        return Grab(bench.OpenCamera(), step);
    }
}

}  // namespace
}  // namespace kqhost

int main(int argc, char** argv) try {
    using namespace kqhost;
    const CommandLine command = ParseCommandLine(argc, argv);
    if (command.finished) {
        return *command.finished;
    }
    CatchInterrupts();
    Workbench bench(command.serial);
    for (const Step& step : command.steps) {
        if (!Interrupted()) {
            Run(bench, step);
            FlushResults();
        }
    }
    if (Interrupted()) {
        throw std::runtime_error("interrupted");
    }
    return kSuccess;
} catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "kqhost: %s\n", failure.what());
    return kqhost::kStepFailed;
}
