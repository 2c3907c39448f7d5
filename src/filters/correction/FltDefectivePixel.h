#pragma once

#include <utility>

#include "chain/image/FltBase.h"
#include "filters/correction/DefectList.h"

namespace kq {

enum class DefectivePixelsMode { Off, Average3x1, Median3x3, Reset, SearchLeaky, SearchCold };

struct DefectivePixelsSetup {
    DefectivePixelsMode mode = DefectivePixelsMode::Off;
    uint8_t leakyLimit = 0;         ///< a raw value, whatever the image's depth
    uint8_t coldDeviation_pc = 15;  ///< below the mean of the pixel's colour

    bool Searches() const {
        return mode == DefectivePixelsMode::SearchLeaky || mode == DefectivePixelsMode::SearchCold;
    }
};

/// Replaces the listed pixels from their neighbours of the same colour, in place, or adds to the list those that are
/// too bright in a dark image or too dark in a bright one.
class CFltDefectivePixel final : public CFltBase {
public:
    /// A search ends when the list has so many entries.
    static constexpr size_t kMaxDefects = 1001;

    explicit CFltDefectivePixel(DefectList& defects);

    bool NeedsOutputBuffer() const override { return false; }

    void SetUp(const DefectivePixelsSetup& setup) { m_setup = setup; }
    /// After a search, once: the whole list as it is to be stored. Otherwise empty.
    std::vector<uint8_t> TakeRecord() { return std::exchange(m_record, {}); }

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;
    void ReplaceDefects(const CImageLayout2D& image) const;
    void DetectLeakyPixels(const CImageLayout2D& image) const;
    void DetectColdPixelsBayer(const CImageLayout2D& image, const LogMsgWriter& logger) const;

    DefectList& m_defects;
    DefectivePixelsSetup m_setup;
    std::vector<uint8_t> m_record;
};

}  // namespace kq
