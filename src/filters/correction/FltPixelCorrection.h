#pragma once

#include "chain/image/FltBase.h"
#include "filters/correction/CorrectionImage.h"

namespace kq {

enum class PixelCorrectionMode { Off, On, Calibrate, TransmitCorrectionData };

/// Base of the workers that correct each pixel, in place, by a value of its own that calibration frames gave it.
class CFltPixelCorrectionBase : public CFltBase {
public:
    bool NeedsOutputBuffer() const override { return false; }

    /// Enables the worker unless the mode is "Off".
    void SetMode(PixelCorrectionMode mode);
    PixelCorrectionMode GetMode() const { return m_mode; }
    /// What "Calibrate" adds the image to; null for nothing. An image of another region or kind starts the sums anew.
    void SetSums(CalibrationSums* sums);
    /// Since SetSums().
    bool HasAddedFrame() const { return m_addedFrame; }

    /// Uses the sums up, puts the correction that they give in force, and answers its record. Sums of no frame are
    /// logged and change nothing.
    std::optional<std::vector<uint8_t>> FinishCalibration(const LogMsgWriter& logger, CalibrationSums& sums) const;

protected:
    CFltPixelCorrectionBase(CorrectionImage& correction, std::string name);

private:
    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;
    void SumCorrectionData(const CImageLayout2D& image);
    /// Throws EImageProcessing for an image that reaches beyond the correction's region.
    CorrectionImage::Snapshot CheckSrcLayoutIntersection(const CImageLayout2D& image, const LogMsgWriter& logger) const;

    virtual void Correct(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction) const = 0;
    /// For a pixel that was `average` in the calibration frames, where its colour was `mean`.
    virtual uint32_t CorrectionValue(uint32_t average, uint32_t mean, int bitDepth) const = 0;
    virtual bool FitsSixteenBits(uint32_t value) const = 0;

    CorrectionImage& m_correction;
    PixelCorrectionMode m_mode = PixelCorrectionMode::Off;
    CalibrationSums* m_pSums = nullptr;
    bool m_addedFrame = false;
};

/// Subtracts each pixel's deviation from the dark level of its colour; that level itself stays.
class CFltDarkCurrent final : public CFltPixelCorrectionBase {
public:
    explicit CFltDarkCurrent(CorrectionImage& correction) : CFltPixelCorrectionBase(correction, "DarkCurrent") {}

private:
    void Correct(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction) const override;
    uint32_t CorrectionValue(uint32_t average, uint32_t mean, int) const override { return average - mean; }
    bool FitsSixteenBits(uint32_t value) const override;
};

/// Multiplies each pixel by the gain that brought it to the mean of its colour. A gain has as many fraction bits as the
/// calibration frames had bits, and is taken to have as many as the present image: the record does not tell.
class CFltFlatField final : public CFltPixelCorrectionBase {
public:
    explicit CFltFlatField(CorrectionImage& correction) : CFltPixelCorrectionBase(correction, "FlatField") {}

private:
    void Correct(const CImageLayout2D& image, const CorrectionImage::Snapshot& correction) const override;
    uint32_t CorrectionValue(uint32_t average, uint32_t mean, int bitDepth) const override;
    bool FitsSixteenBits(uint32_t value) const override { return value <= UINT16_MAX; }
};

}  // namespace kq
