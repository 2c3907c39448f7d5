#pragma once

#include <atomic>

#include "foundation/ComponentScopes.h"
#include "genapi/Interfaces.h"
#include "genicam/GenTLProducerAdapter.h"

namespace kq {

/// The registers of a camera or a GenTL module, as a node map sees them. Failures are thrown as ETransportLayer.
/// Any thread may call anything. It must outlive the node map that it is connected to.
class GenTLPort final : public GenApi::IPort {
public:
    explicit GenTLPort(GenTL::PORT_HANDLE hPort) : m_hPort(hPort) {}

    void Read(void* pBuffer, int64_t address, int64_t length) override;
    /// Does nothing unless the access mode is RW; a node map refuses such a write before it gets here.
    void Write(const void* pBuffer, int64_t address, int64_t length) override;
    GenApi::EAccessMode GetAccessMode() const override { return m_accessMode; }

    void SetAccessMode(GenApi::EAccessMode mode) { m_accessMode = mode; }
    /// For a device or stream that was opened anew.
    void SetHandle(GenTL::PORT_HANDLE hPort) { m_hPort = hPort; }
    GenTL::PORT_HANDLE GetHandle() const { return m_hPort; }

private:
    std::atomic<GenTL::PORT_HANDLE> m_hPort;
    std::atomic<GenApi::EAccessMode> m_accessMode = GenApi::RW;
};

/// Gives a device longer to answer, for one scope, where the producer allows that. Failures are only logged.
class GVCPTimeoutScope : Scope {
public:
    /// How the log names the functions that fail, and the arguments of their calls.
    struct LogTexts {
        const char* raising;
        const char* restoring;
        const char* readArguments;
        const char* raiseArguments;
        const char* restoreArguments;
    };
    static const LogTexts kOwnTexts;

    GVCPTimeoutScope(uint32_t timeout_ms, GenTL::DEV_HANDLE hDev, const LogMsgWriter& logger,
                     const LogTexts& texts = kOwnTexts);
    ~GVCPTimeoutScope();

private:
    void SetTimeout(uint32_t timeout_ms, const char* function, const char* arguments) const;

    uint32_t oldTimeout_ = 200;
    GenTL::DEV_HANDLE hDev_;
    const LogMsgWriter& m_logger;
    const LogTexts m_texts;
};

}  // namespace kq
