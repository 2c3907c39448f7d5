#pragma once

#include <source_location>

#include "foundation/LogMsgWriter.h"

/// For catch blocks around code that touches nodes, where both the driver's and the node map's exceptions arrive.
namespace kq {

/// What stands around "message(code)" in the log line of an Ekq.
struct FailureText {
    const char* before = "ERROR: ";
    const char* after = "";
};

inline constexpr FailureText kExceptionOccurred{"ERROR!!! An exception occurred: "};

/// Logs the exception being handled and answers its code; that of a GenICam exception is errOperationFailed.
int LogCurrentFailure(const LogMsgWriter& logger, const char* function, FailureText text = {},
                      std::source_location where = std::source_location::current()) noexcept;

/// Passes the exception being handled on. A GenICam exception is logged, and goes on as EInternalError.
[[noreturn]] void RethrowAsDriverError(const LogMsgWriter& logger, const char* function,
                                       std::source_location where = std::source_location::current());

}  // namespace kq
