#pragma once

#include <optional>
#include <string>

#include "foundation/LogMsgWriter.h"
#include "foundation/Sync.h"
#include "os/Descriptor.h"

namespace kq {

/// Milliseconds from `previous` to `now`. 0 when there was no previous message, or another thread's overtook this one.
constexpr uint32_t TickDifference(uint32_t now, uint32_t previous) {
    constexpr uint32_t kLongestOvertaking = 60'000;
    return previous == 0 || previous - now < kLongestOvertaking ? 0 : now - previous;
}

/// One user of a log file that loggers in any number of processes may share. The first user clears or continues the
/// file and writes the XML header, the last one writes the closing tag. Any thread may call Write().
/// Anything but a regular file is refused without blocking, and leaves the object closed.
class LogFilePtr {
public:
    /// `clear` is honoured only when nobody else has the file open.
    LogFilePtr(const std::string& name, const std::string& stylesheet, LogFileFormat format, bool clear);
    ~LogFilePtr();

    bool IsOpen() const { return static_cast<bool>(m_file); }
    bool WasFirstUser() const { return m_wasFirstUser; }
    void Write(uint32_t timeStamp, LogLevel level, const std::string& message);

private:
    /// Picks up the last time stamp that earlier users left, and takes away their closing tag. Reads only the end of
    /// the old log, however long it has grown; the header that it begins with stays.
    void Continue();
    void Append(std::string_view text) const;

    const LogFileFormat m_format;
    CMutex m_lock;  // guards the file, its use count and m_lastTimeStamp, across processes
    std::optional<CSemaphore> m_use;
    os::Descriptor m_file;
    bool m_wasFirstUser = false;
    uint32_t m_lastTimeStamp = 0;
};

}  // namespace kq
