#include "kqhost/DriverLog.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

/// Only the end is read: a reason is among the last messages.
constexpr size_t kTailRead = 64 * 1024;

kq::os::Descriptor& Kept() {
    static kq::os::Descriptor kept;
    return kept;
}

}  // namespace

void Show() {
    setenv(kChannel, "2", 1);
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
}

namespace {

/// The kept messages, oldest first, each on one line.
std::vector<std::string> KeptMessages() {
    std::vector<std::string> messages;
    if (!Kept()) {
        return messages;
    }
    // Each message starts a line with the channel's "{time, difference, process}: ", and may span lines.
    const std::string text = kq::os::ReadTail(Kept().Get(), kTailRead);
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

}  // namespace

std::string Reason() {
    const std::vector<std::string> messages = KeptMessages();
    return messages.empty() ? std::string() : messages.back();
}

std::string ReasonFrom(const std::string& function) {
    const std::vector<std::string> messages = KeptMessages();
    const std::string prefix = function + ": ";
    const auto found = std::ranges::find_if(messages.rbegin(), messages.rend(),
                                            [&](const std::string& message) { return message.starts_with(prefix); });
    if (found == messages.rend()) {
        return {};
    }
    std::string reason = found->substr(prefix.size());
    if (reason.ends_with('.')) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace kqhost::DriverLog
