#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/DynamicLibrary.h"
#include "foundation/LogMsgWriter.h"
#include "genicam/GenTLFunctions.h"
#include "gentl/Extensions.h"

namespace kq {

namespace GenTL = GenICam::Client;

/// One pointer for each function of a producer, named like pGCInitLib_. It is null when the producer lacks the
/// function.
struct GenTLFunctionTable {
#define KQ_DECLARE_POINTER(name) decltype(&GenTL::name) p##name##_ = nullptr;
    KQ_GENTL_MANDATORY_FUNCTIONS(KQ_DECLARE_POINTER)
    KQ_GENTL_OPTIONAL_FUNCTIONS(KQ_DECLARE_POINTER)
#undef KQ_DECLARE_POINTER
};

/// The process's one GenTL producer, through which every GenTL call goes.
///
/// It has no lock: the first Instance(), Load() and Release() run on the host's thread while no thread of the driver
/// exists, and in between the adapter is only read.
class GenTLProducerAdapter : public GenTLFunctionTable {
public:
    /// Never null. A new instance has read the search path and loaded nothing.
    static GenTLProducerAdapter* Instance();
    /// Unloads the producer and ends the instance.
    static void Release();

    /// Tries the folders of GENICAM_GENTL64_PATH, the system's own search, and the driver's folder.
    /// Throws ELibraryNotFound or EExportedSymbolNotFound.
    void Load(const std::string& fileName);

    bool IsLoaded() const { return m_isLoaded; }
    /// Whether the producer exports any of the TLIKQ_ functions, and so knows the ids of gentl/Extensions.h.
    /// To call one of them, ask its own pointer: they are set only in a loaded adapter.
    bool HasExtensions() const { return pTLIKQ_IFSetDeviceInfo_ || pTLIKQ_DevSetParam_ || pTLIKQ_DSQueueBufferEx_; }
    bool IsVersionAtLeast(int major, int minor) const { return m_versionMajor >= major && m_versionMinor >= minor; }
    /// Null before a library was found.
    const CDynamicLibrary* Library() const { return m_pLibrary.get(); }
    std::string GetLibraryPath() const { return m_pLibrary ? m_pLibrary->GetPath() : std::string(); }

private:
    GenTLProducerAdapter() { BuildSearchPath(); }

    void BuildSearchPath();
    void Reset();
    std::unique_ptr<CDynamicLibrary> FindLibrary(const std::string& fileName) const;

    std::unique_ptr<CDynamicLibrary> m_pLibrary;
    bool m_isLoaded = false;
    uint16_t m_versionMajor = 0;
    uint16_t m_versionMinor = 0;
    std::vector<std::string> m_searchPath;
};

/// Short for *GenTLProducerAdapter::Instance().
inline GenTLProducerAdapter& Producer() {
    return *GenTLProducerAdapter::Instance();
}

/// Logs `result`, unless it is success, as the failure of the call of `pointer` with `arguments`, and answers it:
///
///     CheckGenTLCall(logger, "kq::X::Close", Producer().pTLClose_(m_TLHandle), "pTLClose_", "( m_TLHandle )");
GenTL::GC_ERROR CheckGenTLCall(const LogMsgWriter& logger, const char* function, GenTL::GC_ERROR result,
                               const char* pointer, const char* arguments);

/// Throws the exception of foundation/TransportErrors.h that belongs to `code`; returns for success.
void ThrowTransportLayerException(const std::string& message, GenTL::GC_ERROR code);

}  // namespace kq
