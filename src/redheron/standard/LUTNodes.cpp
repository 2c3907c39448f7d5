#include "redheron/standard/LUTNodes.h"

#include "foundation/Network.h"

namespace kq {
namespace {

constexpr size_t kLargestTable = 4096;
constexpr const char* kColorChannels[LUTHandOver::kTableCount] = {"GreenRed", "Red", "GreenBlue", "Blue"};

/// A mapping's value has the input's bits in its high half, and the output's in its low half.
constexpr struct {
    int64_t largestIndex;
    const char* name;
    int32_t value;
} kMappings[] = {{1023, "10To10", 0xA000A}, {4095, "12To10", 0xC000A}};

bool RunsInCamera(const LUTHandOver& lut) {
    return lut.enabled && lut.implementation == LUTImplementation::Hardware;
}

}  // namespace

void RedHERONLUTNodes::OfferIn(ComponentRef lutOperations) const {
    for (const auto& mapping : kMappings) {
        if (IsAvailable() && m_index->GetMax() == mapping.largestIndex) {
            lutOperations.ChildNamed("LUTImplementation").AddDictEntry("Hardware", LUTImplementation::Hardware);
            lutOperations.ChildNamed("LUTMappingHardware").AddDictEntry(mapping.name, mapping.value);
        }
    }
}

void RedHERONLUTNodes::Forget() {
    m_isActive.reset();
    m_loaded.reset();
}

bool RedHERONLUTNodes::NeedsLoad(const LUTHandOver& lut, size_t channel) const {
    if (!RunsInCamera(lut) || !lut.tables || lut.tables == m_loaded || channel >= LUTHandOver::kTableCount) {
        return false;
    }
    const std::vector<int32_t>& table = (*lut.tables)[channel];
    return !table.empty() && (!m_loaded || table != (*m_loaded)[channel]);
}

bool RedHERONLUTNodes::Holds(const LUTHandOver& lut) const {
    for (size_t channel = 0; channel < m_channelCount; ++channel) {
        if (m_isActive != RunsInCamera(lut) || NeedsLoad(lut, channel)) {
            return false;
        }
    }
    return true;
}

void RedHERONLUTNodes::Write(const LUTHandOver& lut, const LogMsgWriter& logger) {
    constexpr int kReportedLine = 724;  // log readers match it
    const bool isActive = RunsInCamera(lut);
    const bool switches = m_isActive != isActive;
    for (size_t channel = 0; channel < m_channelCount; ++channel) {
        const bool loads = NeedsLoad(lut, channel);
        if (!switches && !loads) {
            continue;
        }
        if (channel >= std::size(kColorChannels)) {
            logger.logError("%s(%d): Invalid LUT index(%zu).\n", "kq::CRedHERONXFunc::UpdateSensorCustom",
                            kReportedLine, channel);
            continue;
        }
        SetTextIfWritable(m_selector, m_channelCount == 1 ? "Luminance" : kColorChannels[channel]);
        if (switches) {
            SetIfWritable(m_enable, isActive);
        }
        if (loads) {
            Load((*lut.tables)[channel]);
        }
    }
    m_isActive = isActive;
    if (isActive) {
        m_loaded = lut.tables;
    }
}

void RedHERONLUTNodes::Load(std::span<const int32_t> table) const {
    if (!GenApi::IsWritable(m_valueAll)) {
        return;
    }
    std::vector<uint32_t> words;
    for (const int32_t value : table.first(std::min(table.size(), kLargestTable))) {
        words.push_back(htonl(static_cast<uint32_t>(value)));
    }
    m_valueAll->Set(reinterpret_cast<const uint8_t*>(words.data()), std::ssize(std::as_bytes(std::span(words))));
}

}  // namespace kq
