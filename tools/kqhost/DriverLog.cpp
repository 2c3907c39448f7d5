#include "kqhost/DriverLog.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "os/Descriptor.h"
#include "os/Files.h"

namespace kqhost::DriverLog {
namespace {

// The driver's debugger channel, and the levels that reach it, in the digits of its debug-flags file.
constexpr const char* kChannel = "KQ_DEBUG_OUTPUT";
constexpr const char* kLevels = "KQ_DEBUG_LEVELS";
constexpr const char* kEveryLevel = "11111111111111111111111111111111";
constexpr const char* kErrors = "1000";

/// Only the end is read: a reason is the last message.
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

std::string Reason() {
    if (!Kept()) {
        return {};
    }
    // Each message starts a line with the channel's "{time, difference, process}: ", and may span lines.
    std::string text = kq::os::ReadTail(Kept().Get(), kTailRead);
    const size_t start = text.rfind("\n{", text.size() < 2 ? 0 : text.size() - 2);
    text.erase(0, start == std::string::npos ? 0 : start + 1);
    if (const size_t prefix = text.find("}: "); text.starts_with('{') && prefix != std::string::npos) {
        text.erase(0, prefix + 3);
    }
    std::ranges::replace(text, '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace kqhost::DriverLog
