#pragma once

#include "driver/ProcHead.h"
#include "redheron/FeatureNodes.h"

namespace kq {

/// The lookup tables inside the -X, and what they are known to hold. The owner's request-data lock guards the latter.
class RedHERONLUTNodes : NodeRecord {
public:
    using NodeRecord::NodeRecord;

    /// Lets the clients choose the camera's tables in a setting's "LUTOperations", if their size fits a mapping.
    void OfferIn(ComponentRef lutOperations) const;
    bool Holds(const LUTHandOver& lut) const;
    /// Switches the tables on or off, and loads those that differ, each in one write.
    void Write(const LUTHandOver& lut, const LogMsgWriter& logger);
    /// For a camera whose state is no longer known.
    void Forget();

private:
    bool IsAvailable() const { return m_selector && m_enable && m_index && m_value && m_valueAll; }
    bool NeedsLoad(const LUTHandOver& lut, size_t channel) const;
    void Load(std::span<const int32_t> table) const;

    GenApi::CEnumerationPtr m_selector = Find("LUTSelector");
    GenApi::CBooleanPtr m_enable = Find("LUTEnable");
    GenApi::CIntegerPtr m_index = Find("LUTIndex");
    GenApi::CIntegerPtr m_value = Find("LUTValue");
    GenApi::CRegisterPtr m_valueAll = Find("LUTValueAll");
    size_t m_channelCount = IsAvailable() && GenApi::IsReadable(m_selector) ? m_selector->GetSymbolics().size() : 0;

    std::optional<bool> m_isActive;
    std::shared_ptr<const LUTHandOver::Tables> m_loaded;
};

}  // namespace kq
