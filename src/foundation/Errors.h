#pragma once

#include <exception>
#include <string>

#include "props/DriverErrors.h"
#include "props/PropHandling.h"

/// The driver's exceptions; those of the property library and of GenTL are in PropertyErrors.h and TransportErrors.h.
/// Inside the driver a failure is an exception; at every boundary it is logged and becomes its negative code.
namespace kq {

class LogMsgWriter;

class Ekq : public std::exception {
public:
    Ekq(std::string message, int code) : m_message(std::move(message)), m_code(code) {}

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const { return m_message; }
    int Code() const { return m_code; }

protected:
    void ReplaceMessage(std::string message) { m_message = std::move(message); }

private:
    std::string m_message;
    int m_code;
};

/// The exception being handled, as an Ekq: any other kind gets errInternalError. Call it only inside a catch block.
Ekq CurrentException();
/// Logs "%s: Exception: %s(%d)\n" for the exception being handled and answers its code.
int LogCurrentException(const LogMsgWriter& logger, const char* function) noexcept;

/// An exception of `Branch` with a fixed code and the thrower's message.
template <typename Branch, int kCode>
struct Coded : Branch {
    explicit Coded(const std::string& message) : Branch(message, kCode) {}
};

struct EDriver : Ekq {
    using Ekq::Ekq;
};
struct ETransportLayer : Ekq {
    using Ekq::Ekq;
};
struct EGigEVision : Ekq {
    using Ekq::Ekq;
};
struct EBuffer : Ekq {
    using Ekq::Ekq;
};
struct EFilter : Ekq {
    using Ekq::Ekq;
};

using EImageLayout = Coded<Ekq, errImageLayout>;
using EkqHRTCCompiler = Coded<Ekq, errGeneral>;

using EInternalError = Coded<EDriver, errInternalError>;
using EFeatureNotAvailable = Coded<EDriver, errFeatureNotAvailable>;
struct ERequest : EDriver {
    using EDriver::EDriver;
};
struct ELibraryNotFound : EDriver {
    ELibraryNotFound(const std::string& library, std::string loaderReason)
        : EDriver("Dynamic Library " + library + " not found on the system", errLibraryNotFound),
          reason(std::move(loaderReason)) {}
    std::string reason;  ///< what the system's loader said, which the fixed text leaves out
};
struct EExportedSymbolNotFound : EDriver {
    EExportedSymbolNotFound(const std::string& symbol, const std::string& library)
        : EDriver("The symbol " + symbol + " couldn't be found in " + library, errExportedSymbolNotFound) {}
};
struct EAccessDenied : EDriver {
    explicit EAccessDenied(const std::string& access)
        : EDriver("Failed to obtain the desired access(" + access + ")", errAccessDenied) {}
};

using EInternalMemBlock = Coded<EBuffer, errInternalMemBlock>;
using EMaxBufferSizeExceeded = Coded<EBuffer, errMaxBufferSizeExceeded>;
struct ENoBufferAvailable : EBuffer {
    ENoBufferAvailable() : EBuffer("No Buffer Available", errNoBufferAvailable) {}
};

using EInvalidInputFormat = Coded<EFilter, errInvalidInputFormat>;
using EInvalidOutputFormat = Coded<EFilter, errInvalidOutputFormat>;
using EImageProcessing = Coded<EFilter, errImageProcessing>;

using EGigEInvalidInputData = Coded<EGigEVision, errGeneral>;
struct EGigEPacketTooLarge : EGigEVision {
    EGigEPacketTooLarge() : EGigEVision("The packet to transmit contains too much data", errGeneral) {}
};

}  // namespace kq
