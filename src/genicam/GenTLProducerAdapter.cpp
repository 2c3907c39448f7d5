/*
 * Finds and loads the GenTL producer library, fills the table of function pointers from it, and
 * turns the producer's error codes into log lines or exceptions. Instance creates the adapter with
 * its search path; Load then clears the old state, lets FindLibrary pick a file, resolves the
 * functions and derives the version from those it found. The pointers lead into the library that
 * m_pLibrary owns and must not be used after it is gone.
 */
#include "genicam/GenTLProducerAdapter.h"

#include <filesystem>
#include <utility>

#include "foundation/Environment.h"
#include "foundation/Globals.h"
#include "foundation/TransportErrors.h"
#include "genicam/GenTLNames.h"
#include "os/Folders.h"

namespace kq {
namespace {

constexpr const char* kLoad = "kq::GenTLProducerAdapter::Load";

// Not a smart pointer: a host that exits without closing the driver still has threads inside the producer.
GenTLProducerAdapter* s_pInstance = nullptr;

template <typename Function>
bool Resolve(const CDynamicLibrary& library, const char* name, Function& pointer) {
    pointer = reinterpret_cast<Function>(library.ResolveSymbol(name));
    return pointer != nullptr;
}

// Turns a code known only at run time into an exception type fixed at compile time: the fold
// compares it with GC_ERR_ERROR, then with one less, and so on. Returns when none matches.
template <int... kCodes>
void ThrowIfOneOf(const std::string& message, int code, std::integer_sequence<int, kCodes...>) {
    ((code == GenTL::GC_ERR_ERROR - kCodes ? throw Coded<ETransportLayer, GenTL::GC_ERR_ERROR - kCodes>(message)
                                           : void()),
     ...);
}

}  // namespace

GenTLProducerAdapter* GenTLProducerAdapter::Instance() {
    if (s_pInstance == nullptr) {
        s_pInstance = new GenTLProducerAdapter;
    }
    return s_pInstance;
}

// The pointer is null before the destructor runs; a later Instance() starts afresh and reads the
// search path again.
void GenTLProducerAdapter::Release() {
    delete std::exchange(s_pInstance, nullptr);
}

void GenTLProducerAdapter::BuildSearchPath() {
    std::string path;
    GetEnvVar("GENICAM_GENTL64_PATH", &path);
    m_searchPath = SplitString(path, ";:");
}

void GenTLProducerAdapter::Reset() {
    // Assigns only the base part, so m_searchPath survives. The pointers are cleared before the
    // library they lead into is unloaded.
    static_cast<GenTLFunctionTable&>(*this) = {};
    m_pLibrary.reset();
    m_isLoaded = false;
    m_versionMajor = 0;
    m_versionMinor = 0;
}

std::unique_ptr<CDynamicLibrary> GenTLProducerAdapter::FindLibrary(const std::string& fileName) const {
    std::vector<std::string> candidates;
    for (const std::string& folder : m_searchPath) {
        candidates.push_back(folder + "/" + fileName);
    }
    candidates.push_back(fileName);
    candidates.push_back(os::FolderOfModule(&s_pInstance) / fileName);
    // The loader's reason for the first file that is there, or else that of the system's own search.
    std::string reason;
    bool isFileThere = false;
    bool isAnySkipped = false;
    for (const std::string& candidate : candidates) {
        auto pLibrary = std::make_unique<CDynamicLibrary>(candidate, false);
        if (pLibrary->IsLoaded()) {
            if (isAnySkipped) {
                GetDriverLogger().logWarning("%s: WARNING!!! Using the GenTL producer %s instead.\n", kLoad,
                                             pLibrary->GetLoadedFile().c_str());
            }
            return pLibrary;
        }
        // A folder without the file is no candidate that was skipped; a file there that does not load is.
        const bool isThere = candidate.find('/') != std::string::npos && std::filesystem::exists(candidate);
        if (isThere) {
            GetDriverLogger().logWarning("%s: WARNING!!! Skipped the GenTL producer %s: %s.\n", kLoad,
                                         candidate.c_str(), pLibrary->GetLoadError().c_str());
            isAnySkipped = true;
        }
        // The first existing file that fails to load fixes the reason. Until then the bare name's
        // failure stands, so a broken file found only in the driver's folder still replaces the
        // error of the system's search.
        if ((isThere && !isFileThere) || (!isFileThere && candidate == fileName)) {
            reason = pLibrary->GetLoadError();
            isFileThere = isThere;
        }
    }
    throw ELibraryNotFound(fileName, reason);
}

void GenTLProducerAdapter::Load(const std::string& fileName) {
    // Clearing first means that IsLoaded stays false when a later step throws, even if some
    // pointers are already set.
    Reset();
    m_pLibrary = FindLibrary(fileName);
    const auto require = [&](const char* name, auto& pointer) {
        if (!Resolve(*m_pLibrary, name, pointer)) {
            throw EExportedSymbolNotFound(name, fileName);
        }
    };
#define KQ_REQUIRE(name) require(#name, p##name##_);
#define KQ_RESOLVE(name) Resolve(*m_pLibrary, #name, p##name##_);
    KQ_GENTL_MANDATORY_FUNCTIONS(KQ_REQUIRE)
    KQ_GENTL_OPTIONAL_FUNCTIONS(KQ_RESOLVE)
#undef KQ_REQUIRE
#undef KQ_RESOLVE

    m_isLoaded = true;
    m_versionMajor = 1;
    // The version is judged by the exports: the four port functions make it 1.1, and chunk data on
    // top makes it 1.3. Without all four it stays 1.0, and the chunk pointer is cleared to agree
    // with that.
    if (pGCGetNumPortURLs_ && pGCGetPortURLInfo_ && pGCReadPortStacked_ && pGCWritePortStacked_) {
        m_versionMinor = pDSGetBufferChunkData_ ? 3 : 1;
    } else {
        pDSGetBufferChunkData_ = nullptr;
    }
}

GenTL::GC_ERROR CheckGenTLCall(const LogMsgWriter& logger, const char* function, GenTL::GC_ERROR result,
                               const char* pointer, const char* arguments) {
    if (result != GenTL::GC_ERR_SUCCESS) {
        logger.logError("%s: ERROR while calling %s%s: %s.\n", function,
                        ReplaceXMLReservedChars(std::string("GenTLProducerAdapter::Instance()->") + pointer).c_str(),
                        ReplaceXMLReservedChars(arguments).c_str(), GCErrorToString(result).c_str());
    }
    return result;
}

void ThrowTransportLayerException(const std::string& message, GenTL::GC_ERROR code) {
    // Both ends belong to the range, hence the + 1: codes from -1001 down to -1015 make 15.
    constexpr int kKnownCodes = GenTL::GC_ERR_ERROR - GenTL::GC_ERR_INVALID_ADDRESS + 1;  // they count downwards
    if (code != GenTL::GC_ERR_SUCCESS) {
        ThrowIfOneOf(message, code, std::make_integer_sequence<int, kKnownCodes>());
        // A code outside the range, such as a producer's own, is passed on as a number instead of
        // a type.
        throw ETransportLayer(message, code);
    }
}

}  // namespace kq
