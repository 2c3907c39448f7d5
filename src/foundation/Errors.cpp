#include "foundation/Errors.h"

#include "foundation/LogMsgWriter.h"
#include "foundation/PropertyErrors.h"
#include "foundation/ScopeExit.h"

namespace kq {
namespace {

/// Zero when the query fails: this runs while another failure is being reported.
CellValue QueryQuietly(ComponentHandle component, Attribute attribute) {
    ParameterCell answer;
    return phGetAttribute(component, attribute, nullptr, 0, &answer, 1, Caller::Owner) == 0 ? answer.value
                                                                                            : CellValue{};
}

std::string NameOf(ComponentHandle component) {
    phLockValues(0);
    const ScopeExit unlock(phUnlockValues);
    const char* name = QueryQuietly(component, Attribute::Name).text;
    return name != nullptr ? name : "";
}

}  // namespace

Ekq CurrentException() {
    try {
        throw;
    } catch (const Ekq& exception) {
        return exception;
    } catch (const std::exception& exception) {
        return {exception.what(), errInternalError};
    } catch (...) {
        return {"unknown exception", errInternalError};
    }
}

int LogCurrentException(const LogMsgWriter& logger, const char* function) noexcept try {
    const Ekq exception = CurrentException();
    logger.logError("%s: Exception: %s(%d)\n", function, exception.what(), exception.Code());
    return exception.Code();
} catch (const std::bad_alloc&) {
    return errInternalError;
}

void ThrowPropHandlingError(ComponentHandle component, int code, const std::string& detail) {
    const std::string name = NameOf(component);
    switch (code) {
    case errNotAList:
        throw ENotAList(name);
    case errNotAProperty:
        throw ENotAProperty(name);
    case errNotAMethod:
        throw ENotAMethod(name);
    case errNoReadRights:
        throw ENoReadRights(name);
    case errNoWriteRights:
        throw ENoWriteRights(name);
    case errNoModifySizeRights:
        throw ENoModifySizeRights(name);
    case errNoUserAllocatedMemory:
        throw ENoUserAllocatedMemory(name);
    case errInvalidValue:
        throw EInvalidValue(name);
    case errTranslationTableCorrupted:
        throw ETranslationTableCorrupted(name);
    case errTranslationTableNotDefined:
        throw ETranslationTableNotDefined(name);
    case errInvalidValueType:
        throw EInvalidValueType(name);
    case errValTooLarge:
        throw EValTooLarge(name);
    case errValTooSmall:
        throw EValTooSmall(name);
    case errMethodPtrInvalid:
        throw EMethodPtrInvalid(name);
    case errInputBufferTooSmall:
        throw EInputBufferTooSmall(name);
    case errUnsupportedOperation:
        throw EUnsupportedOperation(name);
    case errCantSerializeData:
        throw ECantSerializeData(name);
    case errIncompatibleComponents:
        throw EIncompatibleComponents(detail);
    case errComponentAlreadyRegistered:
        throw EComponentAlreadyRegistered(detail);
    case errCantAccessData:
        throw ECantAccessData(detail);
    case errInvalidFileContent:
        throw EInvalidFileContent(detail);
    case errUnsupportedParameter:
        throw EUnsupportedParameter();
    case errImplementationMissing:
        throw EImplementationMissing();
    case errInvalidListID:
        throw EInvalidListID();
    case errComponentIDInvalid:
        throw EComponentIDInvalid();
    case errListEntryOccupied:
        throw EListEntryOccupied();
    case errComponentHasOwnerAlready:
        throw EComponentHasOwnerAlready();
    case errInvalidParameterList:
        throw EInvalidParameterList();
    case errInvalidInputParameter:
        throw EInvalidInputParameter();
    case errSizeMismatch:
        throw ESizeMismatch("size mismatch during query of values for " + name);
    case errValIDOutOfBounds:
        throw EValIDOutOfBounds(name, -1, -1);
    case errComponentNotFound:
        throw EComponentNotFound(detail, NameOf(QueryQuietly(component, Attribute::Parent).handle));
    case errWrongParamCount:
        throw EWrongParamCount("Wrong parameter count");
    default:
        throw Ekq("unknown errorcode occurred during processing of component " + name, code);
    }
}

}  // namespace kq
