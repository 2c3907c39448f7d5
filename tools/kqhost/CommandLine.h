#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kqhost {

enum ExitStatus { kSuccess = 0, kStepFailed = 1, kWrongUsage = 2 };

enum class Verb { List, Tree, Get, Set, Call, Grab };

struct Step {
    Verb verb;
    std::string path;
    std::vector<std::string> arguments;  ///< the value of "set"; the arguments of "call"
    long frameCount = 1;
    std::string outputFile;
};

struct CommandLine {
    bool verbose = false;  ///< the driver's messages on standard error
    std::string serial;
    std::vector<Step> steps;
    std::optional<ExitStatus> finished;  ///< there is nothing to run: help or a complaint has been printed
};

/// Checks every step before any of them runs.
CommandLine ParseCommandLine(int argc, char** argv);

}  // namespace kqhost
