/*
 * Lets several processes append to one log file by holding a mutex named after the file while
 * opening it, writing a message and closing it. The use count in m_use, read under that mutex,
 * decides who writes the header and the closing tag. Append takes no lock itself and relies on its
 * callers for that. A KqLog file gets the same message elements as an XML file, but neither header
 * nor closing tag.
 */
#include "foundation/log/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "os/Files.h"

namespace kq {
namespace {

constexpr std::string_view kClosingTag = "</kqSTRATA_acquireLogFile>";

// Turns a path into a flat name for the system-wide lock: "/tmp/a.xml" becomes "#tmp#a.xml". Every
// process must spell the path alike to share the lock.
std::string MutexName(std::string fileName) {
    ReplaceChars(fileName, "\\/", '#');
    return fileName;
}

std::string Header(const std::string& name, const std::string& stylesheet) {
    std::string header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";
    if (!stylesheet.empty() && stylesheet != "none") {
        header += "<?xml-stylesheet href=\"" + EscapeXML(stylesheet) + "\" type=\"text/xsl\"?>\n";
    }
    return header + "<kqSTRATA_acquireLogFile name=\"" + EscapeXML(name) + "\">\n";
}

/// What a continued log is read of: the last message, and the closing tag after it.
constexpr size_t kContinuedTail = size_t{64} << 10;

}  // namespace

LogFilePtr::LogFilePtr(const std::string& name, const std::string& stylesheet, LogFileFormat format, bool clear)
    : m_format(format), m_lock(MutexName(name)) {
    const std::lock_guard lock(m_lock);
    // Counted in under the lock, so two processes that start together cannot both see themselves
    // as the first. The suffix keeps this name apart from that of the mutex.
    m_use.emplace(MutexName(name) + "E1181EB1-E598-46ab-B2EB-FA5B9B2FBF03");
    m_wasFirstUser = !m_use->HasOtherUsers();

    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ignored);
    const bool continuing = m_wasFirstUser && !clear && format != LogFileFormat::KqLog;
    // Continue() reads the tail, so that case needs read access as well. O_APPEND makes each write
    // land at the current end, even after another process has extended the file.
    const int access = (continuing ? O_RDWR : O_WRONLY) | (m_wasFirstUser && clear ? O_TRUNC : 0);
    if (os::OpenRegularFile(name, m_file, access | O_CREAT | O_APPEND)) {
        return;  // a pipe would block the writer, and a device fill up the reader
    }
    if (continuing) {
        Continue();
    }
    // A continued log that has content keeps its old header; an empty file gets a new one.
    if (m_wasFirstUser && lseek(m_file.Get(), 0, SEEK_END) <= 0) {
        Append(format == LogFileFormat::XML ? Header(name, stylesheet) : "");
    }
}

LogFilePtr::~LogFilePtr() {
    const std::lock_guard lock(m_lock);
    if (m_format == LogFileFormat::XML && IsOpen() && !m_use->HasOtherUsers()) {
        Append(kClosingTag);
    }
    m_use.reset();  // under the lock, so that of two users who leave together one knows that it is the last
}

void LogFilePtr::Continue() {
    const std::string tail = os::ReadTail(m_file.Get(), kContinuedTail);
    constexpr std::string_view kTimeStampStart = "ts=\"";
    if (const size_t last = tail.rfind(kTimeStampStart); last != std::string::npos) {
        // strtoul skips the padding of the text format and stops at the closing quote, so both
        // layouts can be read.
        m_lastTimeStamp = static_cast<uint32_t>(std::strtoul(&tail[last + kTimeStampStart.size()], nullptr, 10));
    }
    if (m_format == LogFileFormat::XML && tail.ends_with(kClosingTag)) {
        const off_t end = lseek(m_file.Get(), 0, SEEK_END);
        std::ignore = ftruncate(m_file.Get(), end - static_cast<off_t>(kClosingTag.size()));
    }
}

void LogFilePtr::Write(uint32_t timeStamp, LogLevel level, const std::string& message) {
    const std::lock_guard lock(m_lock);
    // Stores the new stamp while computing from the old one: 1500 after 1200 gives 300. The stamp
    // belongs to this object, so messages from other processes do not count.
    const uint32_t difference = TickDifference(timeStamp, std::exchange(m_lastTimeStamp, timeStamp));
    if (m_format == LogFileFormat::Text) {
        Append(FormatString("ts=\"%10u\" td=\"%10u\" procId=\"%11d\" df=\"%2d\":%s", timeStamp, difference, getpid(),
                            static_cast<int>(level), message.c_str()));
    } else {
        Append(FormatString("<logmsg ts=\"%u\" td=\"%u\" procId=\"%d\" df=\"%d\" msg=\"%s\" />\n", timeStamp,
                            difference, getpid(), static_cast<int>(level), EscapeXML(message).c_str()));
    }
}

void LogFilePtr::Append(std::string_view text) const {
    std::ignore = os::WriteAll(m_file.Get(), text);  // a full disk must not stop the capture
}

}  // namespace kq
