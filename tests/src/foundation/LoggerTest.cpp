/*
 * Drives LogMsgWriter and judges it by what reaches standard output, standard error and the log
 * directory. A test writes the debug flags file with Configure before it constructs a writer, then
 * looks at the captured streams or at files read back by ReadLog. XML logs go through ErrorsIn,
 * whose parser also proves them well-formed. The flags file, the logs and the environment
 * variables outlive a single writer, so the order in which a test changes them matters.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>

#include "foundation/Directories.h"
#include "foundation/ExpatImpl.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/Sync.h"
#include "os/Files.h"

namespace kq {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// An unreadable file is recorded as a failure but does not end the test.
std::string ReadLog(const std::string& name) {
    std::string content;
    EXPECT_FALSE(os::ReadOwnFile(GetLogDirectory() + "/" + name, content));
    return content;
}

// The attributes are pasted into XML, so the caller escapes them itself. The entry is called CAM
// while the writers say cam: names match whatever their case.
void Configure(const std::string& attributes) {
    std::filesystem::create_directories(GetLogDirectory());
    ASSERT_FALSE(
        os::WriteFileAtomically(GetLogDirectory() + "/" + kDebugFlagsFileName,
                                "<DebugWriterList><DebugWriter name='CAM' " + attributes + "/></DebugWriterList>"));
}

/// The error messages of a log that has to be well-formed.
std::vector<std::string> ErrorsIn(const std::string& name) {
    struct Parser : CExpatImpl {
        void OnStartElement(std::string_view element, const XMLAttributes& attributes) override {
            // df carries the level; 3 is the bit that flags='1000' sets.
            if (element == "logmsg" && attributes.Find("df") == std::string("3")) {
                messages.emplace_back(attributes.Find("msg"));
            }
        }
        std::vector<std::string> messages;
    } parser;
    EXPECT_FALSE(parser.Parse(ReadLog(name)));
    return parser.messages;
}

TEST(Logger, FlagsChooseLevelsAndOutputsAndSilenceTheUnnamed) {
    // Both masks are binary with the lowest bit last: 1000 is bit 3, errors, and 101 is standard
    // output (1) plus file (100).
    Configure("flags='1000' outputmask='101' outputfile='STDLOGDIR/cam' fileFormat='Text'");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const LogMsgWriter logger("cam");
    logger.logError("%s\n", std::string(1000, 'e').c_str());
    logger.logWarning("warned\n");
    // The flags file has no entry of this name, so even logAlways stays silent.
    LogMsgWriter("other").logAlways("unnamed\n");
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(output, HasSubstr("output set to standard out, file(" + logger.getLogFileName() +
                                  "), bitmask set to 10000000 00000000 00000000 00001000.\n"));
    EXPECT_THAT(ReadLog("cam.txt"), HasSubstr("df=\" 3\":" + std::string(1000, 'e') + "\n"));
    EXPECT_THAT(output, Not(testing::ContainsRegex("warned|unnamed")));
}

TEST(Logger, TheDebuggerChannelIsTheSystemLogUnlessTheEnvironmentNamesADescriptor) {
    Configure("flags='1000' outputmask='10'");
    unsetenv("KQ_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    LogMsgWriter("cam").logError("unseen\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // 2 is the descriptor of standard error, which makes the channel visible to the capture.
    setenv("KQ_DEBUG_OUTPUT", "2", 1);
    testing::internal::CaptureStderr();
    LogMsgWriter("cam").logError("seen\n");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::ContainsRegex("}: seen\n$"));
}

TEST(Logger, LevelsFromTheEnvironmentReachOnlyTheDebuggerChannel) {
    Configure("flags='100' outputmask='100' outputfile='STDLOGDIR/cam' fileFormat='text'");
    // Errors reach the channel although outputmask leaves out its bit, 10, and although flags lets
    // only warnings, bit 2, through to the file.
    setenv("KQ_DEBUG_LEVELS", "1000", 1);
    testing::internal::CaptureStderr();
    {
        const LogMsgWriter logger("cam");
        logger.logError("failed\n");
        logger.logWarning("warned\n");
        logger.logAlways("noted\n");
    }
    unsetenv("KQ_DEBUG_LEVELS");
    const std::string channel = testing::internal::GetCapturedStderr();
    EXPECT_THAT(channel, testing::AllOf(HasSubstr("}: failed\n"), Not(testing::ContainsRegex("warned|noted"))));
    const std::string file = ReadLog("cam.txt");
    EXPECT_THAT(file, testing::AllOf(HasSubstr(":warned\n"), HasSubstr(":noted\n"), Not(HasSubstr("failed"))));
}

TEST(Logger, ReopenedXmlLogIsContinuedAndStaysWellFormed) {
    Configure("flags='1000' outputmask='100' outputfile='STDLOGDIR/a&amp;b' clearFile='0'");
    // The first writer is gone before the second opens the file, and clearFile='0' keeps what it
    // wrote. XML does not admit the character 1, hence the # in its place.
    LogMsgWriter("cam").logError("<a href=\"&\">\x01");
    LogMsgWriter("cam").logError("second");
    EXPECT_THAT(ErrorsIn("a&b.xml"), ElementsAre("<a href=\"&\">#", "second"));
}

TEST(Logger, KqLogFilesAreListedOnce) {
    Configure("flags='0' outputmask='100' outputfile='STDLOGDIR/cam' fileFormat='KQLOG'");
    for (int run = 0; run < 2; ++run) {
        const LogMsgWriter logger("cam");
        // Read while the writer is alive: the list has to be complete by then, closing tag
        // included.
        EXPECT_EQ(ReadLog("files.kqloglist"), "<logfiles>\n  <logfile name=\"cam.kqlog\" />\n</logfiles>");
    }
}

TEST(Logger, DebugFlagsFileThatIsNoSmallRegularOneLeavesTheDefaults) {
    namespace fs = std::filesystem;
    const fs::path path = GetLogDirectory() + "/" + kDebugFlagsFileName;
    const std::function<void()> replacements[] = {
        [&] {  // well-formed where it begins, so that reading it would take the file output
            Configure("flags='1000' outputmask='100' outputfile='STDLOGDIR/cam'");
            fs::resize_file(path, size_t{16} << 20);
        },
        [&] { fs::create_symlink("/dev/zero", path); },
        [&] { ASSERT_EQ(mkfifo(path.c_str(), S_IRUSR | S_IWUSR), 0); },  // that nobody ever writes into
    };
    for (const auto& replace : replacements) {
        fs::create_directories(path.parent_path());
        // Clears away what the previous replacement left; of a link only the link goes, not
        // /dev/zero.
        fs::remove(path);
        replace();
        const LogMsgWriter logger("cam");
        EXPECT_FALSE(logger.isEnabled(LogLevel::Error));
        EXPECT_EQ(logger.getLogFileName(), "");
    }
}

TEST(Logger, ProcessesShareAFileAndOutliveAKilledHolderOfItsLock) {
    constexpr size_t kLines = 300;
    Configure("flags='1000' outputmask='100' outputfile='STDLOGDIR/shared'");
    const auto logLines = [](const LogMsgWriter& logger, char letter) {
        for (size_t line = 0; line < kLines; ++line) {
            logger.logError("%s", std::string(9000, letter).c_str());
        }
    };
    {
        const LogMsgWriter logger("cam");
        const pid_t child = fork();
        if (child == 0) {
            // The child opens the file for itself rather than using the writer inherited over the
            // fork.
            const LogMsgWriter own("cam");
            logLines(own, 'c');
            // The file's lock is named after its path with # for each slash: /logs/shared.xml
            // gives #logs#shared.xml.
            std::string lockName = own.getLogFileName();
            ReplaceChars(lockName, "/", '#');
            CMutex fileLock(lockName);
            fileLock.lock();
            // SIGKILL runs no destructors, so the child dies holding the lock and the parent has
            // to get past it.
            raise(SIGKILL);
        }
        logLines(logger, 'p');
        // Once the child is reaped, the last message is certain to be logged after its death.
        waitpid(child, nullptr, 0);
        logger.logError("after");
    }
    const auto messages = ErrorsIn("shared.xml");
    // Unbroken runs of 9000 letters, 300 from each process, show that no message was lost or mixed
    // with another.
    EXPECT_THAT(messages, Contains(std::string(9000, 'c')).Times(kLines));
    EXPECT_THAT(messages, Contains(std::string(9000, 'p')).Times(kLines));
    EXPECT_EQ(messages.back(), "after");
}

}  // namespace
}  // namespace kq
