/*
 * Carries a node map's register accesses to the GenTL producer, and changes a device's GVCP
 * message timeout for the length of a scope. The two parts treat failure differently: GenTLPort
 * throws on an error or a short transfer, while GVCPTimeoutScope logs it and carries on. Both call
 * through the pointers of Producer(), which are null until a producer is loaded.
 */
#include "genicam/GenTLPort.h"

#include <cinttypes>

namespace kq {
namespace {

// A call that reports success but moves too few bytes, such as 2 of 4, becomes GC_ERR_IO;
// otherwise a caller would take the unfilled rest of its buffer for register contents.
void CheckTransfer(const char* direction, GenTL::GC_ERROR result, int64_t address, int64_t length, size_t transferred) {
    if (result == GenTL::GC_ERR_SUCCESS && transferred < static_cast<size_t>(length)) {
        result = GenTL::GC_ERR_IO;
    }
    if (result != GenTL::GC_ERR_SUCCESS) {
        ThrowTransportLayerException(
            FormatString("%s error at 0x%" PRIx64 "(%" PRId64 " bytes)", direction, address, length), result);
    }
}

}  // namespace

void GenTLPort::Read(void* pBuffer, int64_t address, int64_t length) {
    // Goes in as the wanted size and comes back as the number of bytes moved.
    auto size = static_cast<size_t>(length);
    const GenTL::GC_ERROR result = Producer().pGCReadPort_(m_hPort, address, pBuffer, &size);
    CheckTransfer("Read", result, address, length, size);
}

void GenTLPort::Write(const void* pBuffer, int64_t address, int64_t length) {
    if (m_accessMode == GenApi::RW) {
        auto size = static_cast<size_t>(length);
        const GenTL::GC_ERROR result = Producer().pGCWritePort_(m_hPort, address, pBuffer, &size);
        CheckTransfer("Write", result, address, length, size);
    }
}

// These are only words for the log: whoever changes a call below must change its text here too.
const GVCPTimeoutScope::LogTexts GVCPTimeoutScope::kOwnTexts{
    .raising = "kq::GVCPTimeoutScope::GVCPTimeoutScope",
    .restoring = "kq::GVCPTimeoutScope::~GVCPTimeoutScope",
    .readArguments = "( hDev_, GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, 0, &oldTimeout_, &bufSize )",
    .raiseArguments = "( hDev_, GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, &tempTimeout, sizeof(tempTimeout) )",
    .restoreArguments =
        "( hDev_, GenICam::Client::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, &oldTimeout_, sizeof(oldTimeout_) )"};

GVCPTimeoutScope::GVCPTimeoutScope(uint32_t timeout_ms, GenTL::DEV_HANDLE hDev, const LogMsgWriter& logger,
                                   const LogTexts& texts)
    : hDev_(hDev), m_logger(logger), m_texts(texts) {
    if (!Producer().pTLIKQ_DevSetParam_) {
        logger.logInfo("%s: This GenTL producer(%s) does not allow to configure the GVCP message timeout.\n",
                       texts.raising, Producer().GetLibraryPath().c_str());
        return;
    }
    size_t size = sizeof(oldTimeout_);
    // oldTimeout_ starts at 200, so if this fails without writing to it, 200 is what the
    // destructor sets.
    CheckGenTLCall(
        logger, texts.raising,
        Producer().pDevGetInfo_(hDev_, GenTL::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, nullptr, &oldTimeout_, &size),
        "pDevGetInfo_", texts.readArguments);
    SetTimeout(timeout_ms, texts.raising, texts.raiseArguments);
}

// Tests the same pointer as the constructor, so nothing is set back where nothing was raised. The
// device handle must still be open here.
GVCPTimeoutScope::~GVCPTimeoutScope() {
    if (Producer().pTLIKQ_DevSetParam_) {
        SetTimeout(oldTimeout_, m_texts.restoring, m_texts.restoreArguments);
    }
}

void GVCPTimeoutScope::SetTimeout(uint32_t timeout_ms, const char* function, const char* arguments) const {
    CheckGenTLCall(
        m_logger, function,
        Producer().pTLIKQ_DevSetParam_(hDev_, GenTL::DEVICE_INFO_GVCP_MESSAGE_TIMEOUT, &timeout_ms, sizeof(timeout_ms)),
        "pTLIKQ_DevSetParam_", arguments);
}

}  // namespace kq
