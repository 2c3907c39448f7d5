#pragma once

#include <cstdint>

namespace kq {

/// What a driver's exports and methods answer, beside the codes of the property library and of GenTL.
/// Hosts and drivers share them, so they stand beside the library through which the two talk.
enum DriverError : std::int32_t {
    errNone = 0,
    errGeneral = -1,
    errDeviceNotFound = -2100,
    errDeviceBusy = -2102,
    errNoPendingBuffer = -2106,
    errInvalidParameter = -2108,
    errExportedSymbolNotFound = -2109,
    errInvalidObjectHandle = -2111,
    errInputParameterInvalid = -2112,
    errParameterCountMismatch = -2113,
    errRequestNotLocked = -2115,
    errInvalidRequestNumber = -2116,
    errNoFreeRequest = -2118,
    errWaitTimedOut = -2119,
    errUnknownParameterID = -2120,
    errOperationFailed = -2122,
    errUserBufferSizeZero = -2123,
    errInternalError = -2124,
    errLibraryNotFound = -2125,
    errNotSupportedByDeviceType = -2126,
    errFeatureNotAvailable = -2127,
    errNoWriteAccess = -2128,
    errFileOpenFailed = -2129,
    errLibWideFeaturesNotConfigured = -2133,
    errTimeout = -2134,
    errWaitAborted = -2135,
    errExecutionFailed = -2136,
    errRequestInUse = -2137,
    errInvalidUserBuffer = -2138,
    errUserBufferMisaligned = -2139,
    errAccessDenied = -2140,
    errFileReadFailed = -2143,
    errInvalidResultQueue = -2144,
    errInvalidInputFormat = -4000,
    errInvalidOutputFormat = -4001,
    errImageProcessing = -4002,
    errNoBufferAvailable = -4050,
    errInternalMemBlock = -4051,
    errMaxBufferSizeExceeded = -4052,
    errImageLayout = -4070,
};

}  // namespace kq
