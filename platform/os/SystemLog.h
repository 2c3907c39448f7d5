#pragma once

#include <string>
#include <string_view>

namespace kq::os {

constexpr const char* kSystemLogSocket = "/dev/log";

/// Sends one message to the system log at debug priority, under `identity`, as syslog() would, but without
/// openlog(), which would rename every later entry of the host program as well. Never blocks: a message that the
/// log cannot take at once, or that nobody listens for, is lost. Any thread may call it.
void SendToSystemLog(std::string_view identity, std::string_view message,
                     const std::string& socketPath = kSystemLogSocket);

}  // namespace kq::os
