/*
 * Sorts the exception being handled by throwing it again inside a nested try, then logs it or
 * translates it. Both functions must be called from within a catch block, as a bare `throw`
 * without a current exception ends the program.
 */
#include "gige/Failures.h"

#include "foundation/Errors.h"
#include "genicam/GenICamHelpers.h"

namespace kq {

int LogCurrentFailure(const LogMsgWriter& logger, const char* function, FailureText text,
                      std::source_location where) noexcept {
    try {
        throw;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, function, logger, {}, where);
        return errOperationFailed;
    } catch (...) {
        const Ekq exception = CurrentException();
        logger.logError("%s: %s%s(%d)%s\n", function, text.before, exception.what(), exception.Code(), text.after);
        return exception.Code();
    }
}

void RethrowAsDriverError(const LogMsgWriter& logger, const char* function, std::source_location where) {
    try {
        // Exceptions other than GenICam's match no handler here and leave unchanged and unlogged.
        throw;
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, function, logger, {}, where);
        throw EInternalError(exception.GetDescription());
    }
}

}  // namespace kq
