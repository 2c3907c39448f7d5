#pragma once

#include <filesystem>
#include <fstream>

#include "foundation/Directories.h"
#include "foundation/LogMsgWriter.h"
#include "os/Files.h"

namespace kq::test {

/// A logger of every level, into a file in the sandbox that the test can read back.
class TestLogger : public LogMsgWriter {
public:
    TestLogger() : LogMsgWriter("Test", Configure()) { Take(); }

    /// What was logged since the last call.
    std::string Take() {
        std::string all;
        std::ignore = os::ReadOwnFile(getLogFileName(), all);
        return all.substr(std::exchange(m_taken, all.size()));
    }

private:
    static std::string Configure() {
        const std::string name = "TestLogger.kqd";
        std::filesystem::create_directories(GetLogDirectory());
        std::ofstream(GetLogDirectory() + "/" + name)
            << "<DebugWriterList><DebugWriter name='Test' flags='1111110' outputmask='100' fileFormat='text' "
               "outputfile='STDLOGDIR/Test'/></DebugWriterList>";
        return name;
    }

    size_t m_taken = 0;
};

}  // namespace kq::test
