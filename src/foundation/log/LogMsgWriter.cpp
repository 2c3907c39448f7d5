#include "foundation/LogMsgWriter.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "foundation/Directories.h"
#include "foundation/Sync.h"
#include "foundation/log/DebugFlags.h"
#include "foundation/log/LogFile.h"
#include "os/Files.h"

namespace kq {
namespace {

/// The file holds a few lines; one that holds more is no debug-flags file, and counts as missing.
constexpr size_t kLongestDebugFlagsFile = size_t{1} << 20;
/// A line for each log file; one that holds more is no log-file list, and counts as unusable.
constexpr size_t kLongestLogFileList = size_t{1} << 20;

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

/// Since the previous message of any logger in this process.
uint32_t TicksSincePreviousMessage(uint32_t now) {
    static std::atomic<uint32_t> previousTick;
    return TickDifference(now, previousTick.exchange(now, std::memory_order_relaxed));
}

/// True the first time a path is named in this process: every logger reads the same debug-flags file, and a missing
/// one is the usual case, worth one line.
bool IsFirstMention(const std::string& path) {
    static std::mutex lock;
    static std::set<std::string> mentioned;
    const std::lock_guard guard(lock);
    return mentioned.insert(path).second;
}

void ParseAndReport(CExpatImpl& parser, const std::string& document, const LogMsgWriter& logger, const char* function) {
    if (const auto error = parser.Parse(document)) {
        logger.logAlways("%s: ERROR!!! XML error: %d(%s).\n", function, error->code, error->text.c_str());
    }
}

}  // namespace

struct LogMsgWriter::Outputs {
    CMutex standardOutput{"kqStdOutWriteLock"};  // also guards the log-file list
    CSemaphore loggers{"kqStdOutWriteLock.users"};
    std::unique_ptr<LogFilePtr> file;
};

LogMsgWriter::LogMsgWriter(std::string loggerName, const std::string& debugFlagsFileName)
    : m_name(std::move(loggerName)), m_pOutputs(std::make_unique<Outputs>()) {
    try {  // the driver's logger is built while the library loads, which nothing may end
        processDebugData(debugFlagsFileName, !m_pOutputs->loggers.HasOtherUsers());
        logCurrentConfiguration();
    } catch (const std::exception&) {
        m_outputMask &= ~LogOutput::File;  // out of memory: the other channels go on as far as they were set
    }
}

LogMsgWriter::~LogMsgWriter() {
    logDebug("%s: Process %d disconnected from logger %s.\n", "LogMsgWriter::~LogMsgWriter", getpid(), m_name.c_str());
}

// C variadics cannot be forwarded, so each entry point needs its own va_start.
#define KQ_DEFINE_LOG_ENTRY(level)                                          \
    void LogMsgWriter::log##level(const char* format, ...) const noexcept { \
        if (isEnabled(LogLevel::level)) {                                   \
            va_list arguments;                                              \
            va_start(arguments, format);                                    \
            writeLogMsg(LogLevel::level, format, arguments);                \
            va_end(arguments);                                              \
        }                                                                   \
    }
KQ_DEFINE_LOG_ENTRY(Debug)
KQ_DEFINE_LOG_ENTRY(Warning)
KQ_DEFINE_LOG_ENTRY(Error)
KQ_DEFINE_LOG_ENTRY(Info)
KQ_DEFINE_LOG_ENTRY(Verbose)
KQ_DEFINE_LOG_ENTRY(Always)
#undef KQ_DEFINE_LOG_ENTRY

void LogMsgWriter::writeLogMsg(LogLevel level, const char* format, va_list arguments) const noexcept try {
    const std::string message = FormatStringV(format, arguments);
    const uint32_t now = TickCount();
    const uint32_t difference = TicksSincePreviousMessage(now);
    const uint32_t bit = 1U << static_cast<int>(level);
    const bool passed = (m_flags & bit) != 0;  // else only the environment's levels let it through
    if (m_debugger.levels ? (*m_debugger.levels & bit) != 0 : (m_outputMask & LogOutput::Debugger) != 0) {
        m_debugger.Write(FormatString("{%10u, %10u, %11d}: %s", now, difference, getpid(), message.c_str()));
    }
    if (passed && (m_outputMask & LogOutput::File) != 0 && m_pOutputs->file) {
        m_pOutputs->file->Write(now, level, message);
    }
    if (passed && (m_outputMask & LogOutput::StandardOutput) != 0) {
        const std::lock_guard lock(m_pOutputs->standardOutput);
        std::printf("{%10u, %10u, %10d}: %s", now, difference, getpid(), message.c_str());
        std::fflush(stdout);
    }
} catch (const std::exception&) {
    // Out of memory: the message is lost, and the caller goes on.
}

void LogMsgWriter::logCurrentConfiguration() const {
    constexpr const char* kFunction = "LogMsgWriter::logCurrentConfiguration";
    logDebug("%s: Process %d connected to logger %s.\n", kFunction, getpid(), m_name.c_str());

    const std::pair<uint32_t, std::string> names[] = {
        {LogOutput::StandardOutput, "standard out"},
        {LogOutput::Debugger, "system debug output"},
        {LogOutput::File, "file(" + ReplaceXMLReservedChars(m_fileName) + ")"},
    };
    std::string outputs;
    for (const auto& [bit, name] : names) {
        if ((m_outputMask & bit) != 0) {
            outputs += (outputs.empty() ? "" : ", ") + name;
        }
    }
    logAlways("%s: output set to %s, bitmask set to %s.\n", kFunction, outputs.c_str(),
              ToBinaryString(m_flags, " ").c_str());
}

void LogMsgWriter::processDebugData(const std::string& debugFlagsFileName, bool isFirstLogger) {
    constexpr const char* kFunction = "LogMsgWriter::processDebugData";
    const std::string directory = GetLogDirectory();
    const std::string path = directory + "/" + debugFlagsFileName;
    std::string document;
    // Also a pipe or a device counts as missing: loading the library must not wait for a writer or fill the memory.
    if (os::ReadRegularFile(path, document, kLongestDebugFlagsFile)) {
        if (IsFirstMention(path)) {
            logWarning("%s: WARNING!!! Debug file %s not found.\n", kFunction, path.c_str());
        }
        return;
    }
    CDebugFileParser parser(m_name);
    ParseAndReport(parser, document, *this, kFunction);

    if (isFirstLogger) {
        std::vector<std::string> existing;
        for (const std::string& configured : parser.KqLogFiles()) {
            std::string name = buildLogFileName(directory, configured, LogFileFormat::KqLog);
            if (access(name.c_str(), R_OK) == 0) {
                existing.push_back(std::move(name));
            }
        }
        const std::lock_guard lock(m_pOutputs->standardOutput);
        writeLogFileList(directory, existing);
    }

    const DebugWriterSettings& settings = parser.Settings();
    m_flags |= settings.flags;
    m_outputMask = settings.outputMask;
    if ((m_outputMask & LogOutput::File) != 0) {
        const std::string configured = settings.outputFile.empty() ? "defaultLog" : settings.outputFile;
        setOutputToFile(buildLogFileName(directory, configured, settings.fileFormat), settings.stylesheet,
                        settings.fileFormat, settings.clearFile);
    }
}

void LogMsgWriter::setOutputToFile(const std::string& fileName, const std::string& stylesheet, LogFileFormat format,
                                   bool clear) {
    if (fileName.empty()) {
        logAlways("%s: ERROR!!! Invalid filename(null).\n", "LogMsgWriter::setOutputToFile");
        return;
    }
    std::unique_ptr<LogFilePtr> file;
    try {  // called while the library loads, which nothing may end
        file = std::make_unique<LogFilePtr>(fileName, stylesheet, format, clear);
        if (format == LogFileFormat::KqLog && file->WasFirstUser() && file->IsOpen()) {
            addToLogFileList(fileName);
        }
    } catch (const std::exception&) {
        file.reset();
    }
    if (file && file->IsOpen()) {
        m_fileName = fileName;
        m_pOutputs->file = std::move(file);
    } else {
        m_outputMask &= ~LogOutput::File;
        logAlways("%s: ERROR!!! Can't create file '%s'. Stopping file output\n", "LogMsgWriter::setOutputToFile",
                  fileName.c_str());
    }
}

void LogMsgWriter::addToLogFileList(const std::string& fileName) const {
    constexpr const char* kFunction = "LogMsgWriter::setOutputToFile";
    const std::string directory = GetLogDirectory();
    const std::string path = LogFileListPath(directory);
    const std::lock_guard lock(m_pOutputs->standardOutput);
    CLogFileListParser parser;
    if (std::string document; const std::error_code error = os::ReadRegularFile(path, document, kLongestLogFileList)) {
        logWarning("%s: WARNING!!! log file list(%s) not found.\n", kFunction, path.c_str());
        if (error != std::errc::no_such_file_or_directory) {
            return;  // a pipe, a device or a huge file there is left as it is
        }
    } else {
        ParseAndReport(parser, document, *this, kFunction);
    }
    std::vector<std::string> names = parser.Names();
    names.push_back(fileName);
    writeLogFileList(directory, names);
}

}  // namespace kq
