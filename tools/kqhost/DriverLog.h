#pragma once

#include <optional>
#include <string>

/// What the driver logs during this run: every message on standard error, or its errors kept aside in memory, so that
/// a failure can name the driver's own reason. Either has to be chosen before the driver is loaded; no file is written.
/// The messages on standard error are kept, too, so that a failure is named alike in both.
namespace kqhost::DriverLog {

void Show();
void KeepAside();
/// Drops the messages kept so far.
void Forget();
/// The last error kept since then, on one line; empty when there is none, or when the log is shown.
std::string Reason();
/// The same, of the last message that `function` logged, without its name, its "ERROR!!! " and its closing full stop.
std::string ReasonFrom(const std::string& function);

/// A failure that an exported function of the driver caught and logged, as DriverEnum() does, which answers no code.
struct Handled {
    std::string text;
    int code;
};
/// The last one that `function` logged since Forget().
std::optional<Handled> HandledBy(const std::string& function);

}  // namespace kqhost::DriverLog
