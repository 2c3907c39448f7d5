#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Strings.h"

namespace kq {

/// The file in the log directory that configures all of the driver's loggers.
constexpr const char* kDebugFlagsFileName = "kqDebugFlags.kqd";

/// A level is the number of its bit in a logger's flag word.
enum class LogLevel { Debug = 1, Warning = 2, Error = 3, Info = 5, Verbose = 6, Always = 31 };

enum class LogFileFormat { XML, Text, KqLog };

struct LogOutput {
    enum : uint32_t { StandardOutput = 1, Debugger = 2, File = 4 };
};

/// Where the debugger output of a logger goes, as the environment says when the logger is built: to the system log,
/// which nobody sees unless they look, unless KQ_DEBUG_OUTPUT holds the number of an open descriptor (2 for standard
/// error). KQ_DEBUG_LEVELS, in the digits of the "flags" attribute, sends exactly these levels there, whatever the
/// debug-flags file says; the file and standard output keep to the flag word and the output mask.
struct DebugChannel {
    static DebugChannel FromEnvironment();
    void Write(std::string_view text) const;

    int descriptor = -1;  ///< -1 for the system log
    std::optional<uint32_t> levels;
};

/// Writes messages to the debugger channel, a log file and standard output, as the debug-flags file asks. Any thread
/// may log; the configuration is fixed once the constructor returns. Logging never throws.
///
/// A format begins with "%s: " for the qualified name of the reporting function, and brings its own line end.
class LogMsgWriter {
public:
    explicit LogMsgWriter(std::string loggerName, const std::string& debugFlagsFileName = kDebugFlagsFileName);
    ~LogMsgWriter();
    LogMsgWriter(const LogMsgWriter&) = delete;
    LogMsgWriter& operator=(const LogMsgWriter&) = delete;

    void logDebug(const char* format, ...) const noexcept KQ_PRINTF(2, 3);
    void logWarning(const char* format, ...) const noexcept KQ_PRINTF(2, 3);
    void logError(const char* format, ...) const noexcept KQ_PRINTF(2, 3);
    void logInfo(const char* format, ...) const noexcept KQ_PRINTF(2, 3);
    void logVerbose(const char* format, ...) const noexcept KQ_PRINTF(2, 3);
    void logAlways(const char* format, ...) const noexcept KQ_PRINTF(2, 3);

    /// For callers whose arguments are costly to work out.
    bool isEnabled(LogLevel level) const {
        return ((m_flags | m_debugger.levels.value_or(0)) >> static_cast<int>(level) & 1) != 0;
    }
    const std::string& getLoggerName() const { return m_name; }
    /// Empty when the logger writes no file.
    const std::string& getLogFileName() const { return m_fileName; }

private:
    struct Outputs;

    void writeLogMsg(LogLevel level, const char* format, va_list arguments) const noexcept KQ_PRINTF(3, 0);
    void logCurrentConfiguration() const;
    void processDebugData(const std::string& debugFlagsFileName, bool isFirstLogger);
    void setOutputToFile(const std::string& fileName, const std::string& stylesheet, LogFileFormat format, bool clear);
    void addToLogFileList(const std::string& fileName) const;

    const std::string m_name;
    uint32_t m_flags = 1U << static_cast<int>(LogLevel::Always);
    uint32_t m_outputMask = LogOutput::Debugger;
    const DebugChannel m_debugger = DebugChannel::FromEnvironment();
    std::string m_fileName;
    std::unique_ptr<Outputs> m_pOutputs;
};

}  // namespace kq
