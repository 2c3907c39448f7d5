#pragma once

#include <map>
#include <mutex>

#include "filters/FltLUT.h"
#include "processing/ImageProcFunc.h"
#include "processing/lut/LUTCalculation.h"

namespace kq {

/// The entries of "LUTOperations". A camera with a table of its own adds its choices to two of them.
enum class LUTOperationsEntry {
    Enable,
    Mode,
    InterpolationMode,
    Implementation,
    MappingHardware,
    MappingSoftware,
    Tables,
};

/// The entries of "LUT-0" to "LUT-3".
enum class LUTEntry {
    Gamma,
    GammaAlpha,
    GammaMode,
    GammaStartThreshold,
    ValueCount,
    InputValues,
    OutputValues,
    DirectValues,
    FileName,
    Import,
};

/// Puts the tables of a request's setting into the request, and applies them unless the camera is to do that.
/// Its notes are what the request is given.
class CImageProcFuncLUT final : public CWorkerFunc<CFltLUT, LUTHandOver> {
public:
    explicit CImageProcFuncLUT(CDriver& driver);

    int Prepare(CProcHead& request) override;

    static std::string GetLUTDescription(int index);

private:
    struct CachedTables {
        int64_t changeCounter = 0;
        std::shared_ptr<const LUTHandOver::Tables> tables;
    };

    // ImageProcFuncLUT.cpp
    void ReadSetting(const CProcHead& request, CData& data) override;
    std::shared_ptr<const LUTHandOver::Tables> TablesOf(ComponentRef operations);
    void ForgetTables();
    int FileImport(const MethodCall& call) const;
    static LUTMapping MappingOf(ComponentRef operations);
    static LUTHandOver::Tables ReadTables(ComponentRef operations);

    // LUTFeatures.cpp
    int GammaModeChanged(ComponentRef mode) const;
    int InterpolationValueCountChanged(ComponentRef count) const;
    int PropertyChanged(ComponentRef changed) const;

    std::mutex m_cacheLock;                        // guards m_cache; never held across a property call
    std::map<ComponentRef, CachedTables> m_cache;  // by each setting's "LUTOperations"
};

}  // namespace kq
