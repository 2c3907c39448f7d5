#pragma once

#include "foundation/Errors.h"
#include "gentl/GenTL.h"

/// One exception for each GenTL error code; any other code travels as ETransportLayer itself.
namespace kq {

using ETLGeneralError = Coded<ETransportLayer, GenICam::Client::GC_ERR_ERROR>;
using ETLModuleNotInitialised = Coded<ETransportLayer, GenICam::Client::GC_ERR_NOT_INITIALIZED>;
using ETLNotImplemented = Coded<ETransportLayer, GenICam::Client::GC_ERR_NOT_IMPLEMENTED>;
using ETLResourceAlreadyInUse = Coded<ETransportLayer, GenICam::Client::GC_ERR_RESOURCE_IN_USE>;
using ETLAccessDenied = Coded<ETransportLayer, GenICam::Client::GC_ERR_ACCESS_DENIED>;
using ETLInvalidHandle = Coded<ETransportLayer, GenICam::Client::GC_ERR_INVALID_HANDLE>;
using ETLInvalidID = Coded<ETransportLayer, GenICam::Client::GC_ERR_INVALID_ID>;
using ETLNoData = Coded<ETransportLayer, GenICam::Client::GC_ERR_NO_DATA>;
using ETLInvalidParameter = Coded<ETransportLayer, GenICam::Client::GC_ERR_INVALID_PARAMETER>;
using ETLIOError = Coded<ETransportLayer, GenICam::Client::GC_ERR_IO>;
using ETLTimeout = Coded<ETransportLayer, GenICam::Client::GC_ERR_TIMEOUT>;
using ETLOperationAborted = Coded<ETransportLayer, GenICam::Client::GC_ERR_ABORT>;
using ETLInvalidBuffer = Coded<ETransportLayer, GenICam::Client::GC_ERR_INVALID_BUFFER>;
using ETLResourceOrDataNotAvailable = Coded<ETransportLayer, GenICam::Client::GC_ERR_NOT_AVAILABLE>;
using ETLInvalidAddress = Coded<ETransportLayer, GenICam::Client::GC_ERR_INVALID_ADDRESS>;

}  // namespace kq
