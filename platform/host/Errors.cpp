#include "gentl/GenTL.h"
#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "props/DriverErrors.h"
#include "props/PropHandling.h"

namespace kqSTRATA::acquire {
namespace {

using namespace kq;
using namespace GenICam::Client;

#define KQ_NAMED(code) \
    { code, #code }
constexpr std::pair<int, const char*> kErrorNames[] = {
    KQ_NAMED(GC_ERR_ERROR),
    KQ_NAMED(GC_ERR_NOT_INITIALIZED),
    KQ_NAMED(GC_ERR_NOT_IMPLEMENTED),
    KQ_NAMED(GC_ERR_RESOURCE_IN_USE),
    KQ_NAMED(GC_ERR_ACCESS_DENIED),
    KQ_NAMED(GC_ERR_INVALID_HANDLE),
    KQ_NAMED(GC_ERR_INVALID_ID),
    KQ_NAMED(GC_ERR_NO_DATA),
    KQ_NAMED(GC_ERR_INVALID_PARAMETER),
    KQ_NAMED(GC_ERR_IO),
    KQ_NAMED(GC_ERR_TIMEOUT),
    KQ_NAMED(GC_ERR_ABORT),
    KQ_NAMED(GC_ERR_INVALID_BUFFER),
    KQ_NAMED(GC_ERR_NOT_AVAILABLE),
    KQ_NAMED(GC_ERR_INVALID_ADDRESS),
    KQ_NAMED(errNotAList),
    KQ_NAMED(errNotAProperty),
    KQ_NAMED(errNotAMethod),
    KQ_NAMED(errNoReadRights),
    KQ_NAMED(errNoWriteRights),
    KQ_NAMED(errNoModifySizeRights),
    KQ_NAMED(errIncompatibleComponents),
    KQ_NAMED(errNoUserAllocatedMemory),
    KQ_NAMED(errUnsupportedParameter),
    KQ_NAMED(errSizeMismatch),
    KQ_NAMED(errImplementationMissing),
    KQ_NAMED(errInvalidValue),
    KQ_NAMED(errTranslationTableCorrupted),
    KQ_NAMED(errValIDOutOfBounds),
    KQ_NAMED(errTranslationTableNotDefined),
    KQ_NAMED(errInvalidValueType),
    KQ_NAMED(errValTooLarge),
    KQ_NAMED(errValTooSmall),
    KQ_NAMED(errComponentNotFound),
    KQ_NAMED(errInvalidListID),
    KQ_NAMED(errComponentIDInvalid),
    KQ_NAMED(errListEntryOccupied),
    KQ_NAMED(errComponentHasOwnerAlready),
    KQ_NAMED(errComponentAlreadyRegistered),
    KQ_NAMED(errCantAccessData),
    KQ_NAMED(errMethodPtrInvalid),
    KQ_NAMED(errInvalidParameterList),
    KQ_NAMED(errInvalidInputParameter),
    KQ_NAMED(errInputBufferTooSmall),
    KQ_NAMED(errWrongParamCount),
    KQ_NAMED(errUnsupportedOperation),
    KQ_NAMED(errCantSerializeData),
    KQ_NAMED(errInvalidFileContent),
    KQ_NAMED(errValidationFailed),
    KQ_NAMED(errGeneral),
    KQ_NAMED(errDeviceNotFound),
    KQ_NAMED(errDeviceBusy),
    KQ_NAMED(errNoPendingBuffer),
    KQ_NAMED(errInvalidParameter),
    KQ_NAMED(errExportedSymbolNotFound),
    KQ_NAMED(errInvalidObjectHandle),
    KQ_NAMED(errInputParameterInvalid),
    KQ_NAMED(errParameterCountMismatch),
    KQ_NAMED(errRequestNotLocked),
    KQ_NAMED(errInvalidRequestNumber),
    KQ_NAMED(errNoFreeRequest),
    KQ_NAMED(errWaitTimedOut),
    KQ_NAMED(errUnknownParameterID),
    KQ_NAMED(errOperationFailed),
    KQ_NAMED(errUserBufferSizeZero),
    KQ_NAMED(errInternalError),
    KQ_NAMED(errLibraryNotFound),
    KQ_NAMED(errNotSupportedByDeviceType),
    KQ_NAMED(errFeatureNotAvailable),
    KQ_NAMED(errNoWriteAccess),
    KQ_NAMED(errFileOpenFailed),
    KQ_NAMED(errLibWideFeaturesNotConfigured),
    KQ_NAMED(errTimeout),
    KQ_NAMED(errWaitAborted),
    KQ_NAMED(errExecutionFailed),
    KQ_NAMED(errRequestInUse),
    KQ_NAMED(errInvalidUserBuffer),
    KQ_NAMED(errUserBufferMisaligned),
    KQ_NAMED(errAccessDenied),
    KQ_NAMED(errFileReadFailed),
    KQ_NAMED(errInvalidResultQueue),
    KQ_NAMED(errInvalidInputFormat),
    KQ_NAMED(errInvalidOutputFormat),
    KQ_NAMED(errImageProcessing),
    KQ_NAMED(errNoBufferAvailable),
    KQ_NAMED(errInternalMemBlock),
    KQ_NAMED(errMaxBufferSizeExceeded),
    KQ_NAMED(errImageLayout),
};
#undef KQ_NAMED

}  // namespace

std::string errorName(int code) {
    for (const auto& [known, name] : kErrorNames) {
        if (known == code) {
            return name;
        }
    }
    return "unknown error";
}

Exception::Exception(const std::string& subject, int code)
    : std::runtime_error(subject + ": " + errorName(code) + " (" + std::to_string(code) + ")"), m_code(code) {}

}  // namespace kqSTRATA::acquire
