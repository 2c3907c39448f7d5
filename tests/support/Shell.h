#pragma once

#include <string>

namespace kq::test {

struct CommandResult {
    int status;  ///< the exit status; -1 when a signal ended it
    std::string output;
    std::string errors;
    long peakMemoryKiB = 0;  ///< of the largest process among the shell and what it waited for
};

/// Runs a command line in the sandbox's folder, with the built programs on its path, and waits for it.
CommandResult RunCommand(const std::string& command);

}  // namespace kq::test
