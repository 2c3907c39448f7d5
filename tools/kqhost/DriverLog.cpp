#include "kqhost/DriverLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "os/Descriptor.h"
#include "os/Files.h"

namespace kqhost::DriverLog {
namespace {

// The driver's debugger channel, and the levels that reach it, in the digits of its debug-flags file.
constexpr const char* kChannel = "KQ_DEBUG_OUTPUT";
constexpr const char* kLevels = "KQ_DEBUG_LEVELS";
constexpr const char* kEveryLevel = "11111111111111111111111111111111";
constexpr const char* kErrors = "1000";

/// Only the end is kept: a reason is among the last messages.
constexpr size_t kTailKept = 64 * 1024;

/// Without -v: a file in memory that the driver appends its errors to.
kq::os::Descriptor& Kept() {
    static kq::os::Descriptor kept;
    return kept;
}

/// With -v: a pipe whose reader shows each message at once and keeps the last ones.
class Echo {
public:
    Echo() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        m_read = kq::os::Descriptor(ends[0]);
        m_write = kq::os::Descriptor(ends[1]);
        if (fcntl(m_read.Get(), F_SETFL, O_NONBLOCK) != 0) {
            m_write = {};
            return;
        }
        m_reader = std::thread([this] { Run(); });
    }
    Echo(const Echo&) = delete;
    Echo& operator=(const Echo&) = delete;
    /// Runs after main(), once the driver has been unloaded and cannot write any more.
    ~Echo() {
        m_write = {};  // the reader sees the end of the pipe
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }

    int WriteEnd() const { return m_write.Get(); }

    /// What has been kept; anything still in the pipe is shown and kept first.
    std::string Text() {
        const std::scoped_lock lock(m_lock);
        TakeAvailable();
        return m_kept;
    }

    void Forget() {
        const std::scoped_lock lock(m_lock);
        TakeAvailable();
        m_kept.clear();
    }

private:
    void Run() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);  // Ctrl-C is for the main thread
        for (bool open = true; open;) {
            pollfd readable{.fd = m_read.Get(), .events = POLLIN};
            if (poll(&readable, 1, -1) < 0 && errno != EINTR) {
                return;
            }
            const std::scoped_lock lock(m_lock);
            open = TakeAvailable();
        }
    }

    /// Reads what the pipe holds, under m_lock, so that another reader cannot take a later part first.
    /// Answers false at the end of the pipe.
    bool TakeAvailable() {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(m_read.Get(), buffer, sizeof buffer);
            if (count == 0) {
                return false;
            }
            if (count < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            const std::string_view text(buffer, static_cast<size_t>(count));
            std::ignore = kq::os::WriteAll(STDERR_FILENO, text);
            m_kept.append(text);
            if (m_kept.size() > kTailKept) {
                m_kept.erase(0, m_kept.size() - kTailKept);
            }
        }
    }

    kq::os::Descriptor m_read;
    kq::os::Descriptor m_write;
    std::mutex m_lock;   // guards m_kept, and the reading of the pipe
    std::string m_kept;  // guarded by m_lock
    std::thread m_reader;
};

std::unique_ptr<Echo>& Shown() {
    static std::unique_ptr<Echo> shown;
    return shown;
}

}  // namespace

void Show() {
    Shown() = std::make_unique<Echo>();
    const int channel = Shown()->WriteEnd();
    setenv(kChannel, channel >= 0 ? std::to_string(channel).c_str() : "2", 1);
    setenv(kLevels, kEveryLevel, 1);
}

void KeepAside() {
    Kept() = kq::os::Descriptor(memfd_create("kqhost driver log", MFD_CLOEXEC));
    // Appending, so that a message written after Forget() lands at the new end.
    if (Kept() && fcntl(Kept().Get(), F_SETFL, O_APPEND) == 0) {
        setenv(kChannel, std::to_string(Kept().Get()).c_str(), 1);
        setenv(kLevels, kErrors, 1);
    }
}

void Forget() {
    if (Kept()) {
        std::ignore = ftruncate(Kept().Get(), 0);
    }
    if (Shown()) {
        Shown()->Forget();
    }
}

namespace {

/// The kept messages, oldest first, each on one line.
std::vector<std::string> KeptMessages() {
    std::vector<std::string> messages;
    std::string text;
    if (Kept()) {
        text = kq::os::ReadTail(Kept().Get(), kTailKept);
    } else if (Shown()) {
        text = Shown()->Text();
    }
    // Each message starts a line with the channel's "{time, difference, process}: ", and may span lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\n{", start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string message = text.substr(start, end - start);
        if (const size_t prefix = message.find("}: "); message.starts_with('{') && prefix != std::string::npos) {
            message.erase(0, prefix + 3);
        }
        std::ranges::replace(message, '\n', ' ');
        while (!message.empty() && message.back() == ' ') {
            message.pop_back();
        }
        messages.push_back(std::move(message));
        start = end;
    }
    return messages;
}

/// The last kept message that starts with `prefix`, without it; empty when there is none.
std::optional<std::string> LastAfter(const std::string& prefix) {
    const std::vector<std::string> messages = KeptMessages();
    const auto found = std::ranges::find_if(messages.rbegin(), messages.rend(),
                                            [&](const std::string& message) { return message.starts_with(prefix); });
    return found == messages.rend() ? std::nullopt : std::optional(found->substr(prefix.size()));
}

}  // namespace

std::string Reason() {
    const std::vector<std::string> messages = Kept() ? KeptMessages() : std::vector<std::string>();
    return messages.empty() ? std::string() : messages.back();
}

std::string ReasonFrom(const std::string& function) {
    std::string reason = LastAfter(function + ": ").value_or("");
    for (const std::string_view marker : {"ERROR!!! ", "WARNING!!! "}) {
        if (reason.starts_with(marker)) {
            reason.erase(0, marker.size());
        }
    }
    if (reason.ends_with('.')) {
        reason.pop_back();
    }
    return reason;
}

std::optional<Handled> HandledBy(const std::string& function) {
    // "DriverEnum(Common/kqRedHERONCAPI: 109): Exception handled: TEXT/CODE."
    constexpr std::string_view kHandled = "): Exception handled: ";
    const std::optional<std::string> message = LastAfter(function + "(");
    const size_t start = message ? message->find(kHandled) : std::string::npos;
    const size_t slash = message ? message->rfind('/') : std::string::npos;
    if (start == std::string::npos || slash == std::string::npos || slash < start) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long code = std::strtol(message->c_str() + slash + 1, &end, 10);
    if (end == message->c_str() + slash + 1 || std::string_view(end) != ".") {
        return std::nullopt;
    }
    const size_t textStart = start + kHandled.size();
    return Handled{message->substr(textStart, slash - textStart), static_cast<int>(code)};
}

}  // namespace kqhost::DriverLog
