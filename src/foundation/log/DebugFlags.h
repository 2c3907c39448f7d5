#pragma once

#include <string>
#include <vector>

#include "foundation/ExpatImpl.h"
#include "foundation/LogMsgWriter.h"

/// The two XML files in the log directory: the debug flags and the list of ".kqlog" files.
namespace kq {

/// What the debug-flags file says about one logger. A file that does not name the logger silences it.
struct DebugWriterSettings {
    uint32_t flags = 0;
    uint32_t outputMask = 0;
    std::string outputFile;
    std::string stylesheet = "kqSTRATA_acquireLogFile.xsl";
    LogFileFormat fileFormat = LogFileFormat::XML;
    bool clearFile = false;
};

class CDebugFileParser : public CExpatImpl {
public:
    explicit CDebugFileParser(std::string loggerName) : m_loggerName(std::move(loggerName)) {}

    const DebugWriterSettings& Settings() const { return m_settings; }
    /// The ".kqlog" files of all loggers, as configured.
    const std::vector<std::string>& KqLogFiles() const { return m_kqLogFiles; }

private:
    void OnStartElement(std::string_view element, const XMLAttributes& attributes) override;
    void OnDebugWriter(const XMLAttributes& attributes);

    std::string m_loggerName;
    DebugWriterSettings m_settings;
    std::vector<std::string> m_kqLogFiles;
};

class CLogFileListParser : public CExpatImpl {
public:
    const std::vector<std::string>& Names() const { return m_names; }

private:
    void OnStartElement(std::string_view element, const XMLAttributes& attributes) override;

    std::vector<std::string> m_names;
};

const char* getLogFileExtension(LogFileFormat format);
/// Expands "STDLOGDIR" and adds the format's extension when it is missing.
std::string buildLogFileName(const std::string& logDirectory, std::string configured, LogFileFormat format);

std::string LogFileListPath(const std::string& logDirectory);
/// Lists the bare names, sorted and once each. The caller holds the standard-output mutex.
void writeLogFileList(const std::string& logDirectory, const std::vector<std::string>& names);

/// Through the channel that the environment names now.
void WriteToDebugger(std::string_view text);

}  // namespace kq
