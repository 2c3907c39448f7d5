#include "os/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <tuple>

namespace kq::os {
namespace {

constexpr int kUserFacility = 1 << 3;
constexpr int kDebugPriority = 7;

/// "Dec  9 04:05:06", in English whatever the host's locale, as the log's readers expect it.
std::string LocalTimeStamp() {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

void SendToSystemLog(std::string_view identity, std::string_view message, const std::string& socketPath) {
    // Never closed: loggers that are destroyed at the process's exit may still write.
    static const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    if (sender < 0 || socketPath.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    if (message.ends_with('\n')) {
        message.remove_suffix(1);  // the log ends each entry itself
    }
    std::string datagram = "<" + std::to_string(kUserFacility | kDebugPriority) + ">" + LocalTimeStamp() + " ";
    datagram.append(identity).append(": ").append(message);
    std::ignore = sendto(sender, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

}  // namespace kq::os
