#pragma once

#include <string>

/// What the driver logs during this run: every message on standard error, or its errors kept aside in memory, so that
/// a failure can name the driver's own reason. Either has to be chosen before the driver is loaded; no file is written.
namespace kqhost::DriverLog {

void Show();
void KeepAside();
/// Drops the errors kept so far.
void Forget();
/// The last error kept since then, on one line; empty when there is none, or when the log is shown.
std::string Reason();
/// The same, of the last error that `function` logged, without its name and closing full stop.
std::string ReasonFrom(const std::string& function);

}  // namespace kqhost::DriverLog
