/*
 * Turns the debug-flags XML into the settings of one logger, maintains the list of ".kqlog" files,
 * and sends text to the debug channel. Parsing is driven by start tags: OnStartElement passes a
 * DebugWriter element to OnDebugWriter, which collects the ".kqlog" names of all loggers but the
 * settings of m_loggerName alone. Both parsers report an unknown tag through WriteToDebugger and
 * carry on. That function builds its channel from the environment on every call, so it depends on
 * no earlier setup.
 */
#include "foundation/log/DebugFlags.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <tuple>

#include "foundation/Environment.h"
#include "foundation/Globals.h"
#include "os/Files.h"
#include "os/SystemLog.h"

namespace kq {
namespace {

/// The rightmost digit is bit 0; anything but '1' leaves its bit clear.
uint32_t ParseBits(std::string_view digits) {
    uint32_t value = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (digits[digits.size() - 1 - k] == '1') {
            // The modulus keeps the shift below the width of the type, so the digit at k = 32
            // lands on bit 0 again. "101" gives 1 + 4 = 5.
            value |= 1U << (k % 32);
        }
    }
    return value;
}

// Case does not matter, and both a missing attribute and an unknown word fall back to XML.
LogFileFormat ParseFileFormat(const char* text) {
    if (text != nullptr && CompareNoCase(text, "text") == 0) {
        return LogFileFormat::Text;
    }
    return text != nullptr && CompareNoCase(text, "kqlog") == 0 ? LogFileFormat::KqLog : LogFileFormat::XML;
}

void ReportUnknownElement(const char* function, std::string_view element) {
    WriteToDebugger(FormatString("%s: Unrecognized XML tag: %s\n", function, std::string(element).c_str()));
}

}  // namespace

void CDebugFileParser::OnStartElement(std::string_view element, const XMLAttributes& attributes) {
    if (element == "DebugWriter") {
        OnDebugWriter(attributes);
    } else if (element != "DebugWriterList") {
        ReportUnknownElement("CDebugFileParser::OnStartElement", element);
    }
}

void CDebugFileParser::OnDebugWriter(const XMLAttributes& attributes) {
    const LogFileFormat format = ParseFileFormat(attributes.Find("fileFormat"));
    const char* outputFile = attributes.Find("outputfile");
    // Must come before the name check below, because the list of ".kqlog" files covers other
    // loggers too.
    if (outputFile != nullptr && format == LogFileFormat::KqLog) {
        m_kqLogFiles.emplace_back(outputFile);
    }

    const char* name = attributes.Find("name");
    const char* flags = attributes.Find("flags");
    // An element without flags is skipped even if its name matches, which leaves the settings as
    // they were.
    if (name == nullptr || flags == nullptr || CompareNoCase(name, m_loggerName) != 0) {
        return;
    }
    m_settings.flags = ParseBits(flags);
    const char* outputMask = attributes.Find("outputmask");
    m_settings.outputMask = outputMask != nullptr ? ParseBits(outputMask) : LogOutput::Debugger;
    if (outputFile != nullptr) {
        m_settings.outputFile = outputFile;
    } else {
        // Without a file name the File bit would send the logger to its default file. An empty
        // outputfile attribute is not null, so it keeps the bit.
        m_settings.outputMask &= ~LogOutput::File;
    }
    const char* clearFile = attributes.Find("clearFile");
    // A missing attribute means clear. Otherwise the text is read as a number: "1" clears, "0"
    // continues the old file.
    m_settings.clearFile = clearFile == nullptr || std::strtol(clearFile, nullptr, 10) != 0;
    m_settings.fileFormat = format;
    if (const char* stylesheet = attributes.Find("stylesheet")) {
        m_settings.stylesheet = stylesheet;
    }
}

void CLogFileListParser::OnStartElement(std::string_view element, const XMLAttributes& attributes) {
    if (element == "logfile") {
        if (const char* name = attributes.Find("name")) {
            m_names.emplace_back(name);
        }
    } else if (element != "logfiles") {
        ReportUnknownElement("CLogFileListParser::OnStartElement", element);
    }
}

const char* getLogFileExtension(LogFileFormat format) {
    if (format == LogFileFormat::Text) {
        return ".txt";
    }
    return format == LogFileFormat::KqLog ? ".kqlog" : ".xml";
}

// With the directory "/var/log" and the KqLog format, "STDLOGDIR/a" becomes "/var/log/a.kqlog".
// The first placeholder is replaced, and the extension is compared with its case.
std::string buildLogFileName(const std::string& logDirectory, std::string configured, LogFileFormat format) {
    constexpr std::string_view kPlaceholder = "STDLOGDIR";
    if (const size_t position = configured.find(kPlaceholder); position != std::string::npos) {
        configured.replace(position, kPlaceholder.size(), logDirectory);
    }
    const char* extension = getLogFileExtension(format);
    return configured.ends_with(extension) ? configured : configured + extension;
}

std::string LogFileListPath(const std::string& logDirectory) {
    return logDirectory + "/files.kqloglist";
}

void writeLogFileList(const std::string& logDirectory, const std::vector<std::string>& names) {
    // The set does the sorting and drops duplicates, so callers may append a name that is already
    // listed.
    std::set<std::string> bareNames;
    for (const std::string& name : names) {
        bareNames.insert(BareFileName(name));
    }
    std::string list = "<logfiles>\n";
    for (const std::string& name : bareNames) {
        list += FormatString("  <logfile name=\"%s\" />\n", EscapeXML(name).c_str());
    }
    list += "</logfiles>";
    std::ignore = os::WriteFileAtomically(LogFileListPath(logDirectory), list);  // only a viewer's index
}

DebugChannel DebugChannel::FromEnvironment() {
    DebugChannel channel;
    std::string value;
    // The empty value is excluded here because strtol would turn it into descriptor 0 with end at
    // the terminator, which passes the test below.
    if (GetEnvVar("KQ_DEBUG_OUTPUT", &value) && !value.empty()) {
        char* end = nullptr;
        const long descriptor = std::strtol(value.c_str(), &end, 10);
        // Trailing characters, as in "3x", or a number outside the range of int leave the default
        // descriptor in place.
        if (*end == '\0' && descriptor >= 0 && descriptor <= INT_MAX) {
            channel.descriptor = static_cast<int>(descriptor);
        }
    }
    // A variable that is set but empty yields levels 0, which is not the same as unset:
    // writeLogMsg then passes no level to the debugger, whatever the output mask says.
    if (GetEnvVar("KQ_DEBUG_LEVELS", &value)) {
        channel.levels = ParseBits(value);
    }
    return channel;
}

void DebugChannel::Write(std::string_view text) const {
    if (descriptor >= 0) {
        std::ignore = os::WriteAll(descriptor, text);
    } else {
        os::SendToSystemLog(GetRedHERONFamilyName(), text);
    }
}

void WriteToDebugger(std::string_view text) {
    DebugChannel::FromEnvironment().Write(text);
}

}  // namespace kq
