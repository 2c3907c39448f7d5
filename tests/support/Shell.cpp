#include "support/Shell.h"

#include <sys/wait.h>

#include <cstdlib>
#include <tuple>

#include "os/Files.h"
#include "support/Sandbox.h"

namespace kq::test {

CommandResult RunCommand(const std::string& command) {
    const std::string line = "cd '" + Sandbox::Folder().string() + "' && PATH='" + (BuildFolder() / "bin").string() +
                             "':$PATH && {\n" + command + "\n} >.output 2>.errors";
    const int status = std::system(line.c_str());
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    std::ignore = os::ReadOwnFile(Sandbox::Folder() / ".output", result.output);
    std::ignore = os::ReadOwnFile(Sandbox::Folder() / ".errors", result.errors);
    return result;
}

}  // namespace kq::test
