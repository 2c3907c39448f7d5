/*
 * Runs a command line through /bin/sh in the sandbox's folder and reads its two streams back from
 * files there, which the next call overwrites, so calls must not overlap.
 */
#include "support/Shell.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <tuple>

#include "os/Files.h"
#include "support/Sandbox.h"

extern char** environ;

namespace kq::test {

CommandResult RunCommand(const std::string& command) {
    // The braces apply the redirections to the whole command, and the line breaks let it end in a
    // comment or a here-document.
    const std::string line = "cd '" + Sandbox::Folder().string() + "' && PATH='" + (BuildFolder() / "bin").string() +
                             "':$PATH && {\n" + command + "\n} >.output 2>.errors";
    const char* arguments[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t shell = -1;
    int status = -1;
    rusage usage{};
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0 ||
        wait4(shell, &status, 0, &usage) != shell) {
        return {-1};
    }
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}, usage.ru_maxrss};
    std::ignore = os::ReadOwnFile(Sandbox::Folder() / ".output", result.output);
    std::ignore = os::ReadOwnFile(Sandbox::Folder() / ".errors", result.errors);
    return result;
}

}  // namespace kq::test
