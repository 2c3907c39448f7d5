#pragma once

#include <optional>

#include "chain/image/FltBase.h"
#include "filters/convert/bayer/BayerDispatch.h"

namespace kq {

/// The values are those that clients see. The worker takes any but the four real modes for linear interpolation.
enum TBayerConversionMode : std::int32_t {
    bcmLinearInterpolation = 0,
    bcmAdaptiveEdgeSensing = 1,
    bcmAuto = 2,
    bcmPackedInterpolation = INT32_MIN,
    bcmLinearPacked = INT32_MIN + 1,
};

enum TWhiteBalanceAoiMode : std::int32_t { wbamCentered = 0, wbamFull = 1, wbamUseAoi = 2 };

struct WhiteBalanceSetup {
    PerColor<double> gains{1.0, 1.0, 1.0};
    double offset = 0.0;     ///< added to every colour after its gain
    double totalGain = 1.0;  ///< multiplies the three gains
    bool calibrate = false;  ///< measure new gains in the next image, in place of those above
    TWhiteBalanceAoiMode areaMode = wbamCentered;
    PixelArea area;  ///< for wbamUseAoi
};

struct WhiteBalanceResult {
    bool measured = false;     ///< false when there was nothing to measure; the gains are the old ones then
    PerColor<double> gains{};  ///< without the total gain
};

/// Turns a Bayer mosaic into colour, grey or its four planes, as the output format and the conversion mode say.
///
/// The workers of a step share its parameter block and work layout, and so must not run at the same time. A
/// white-balance set-up reaches the block with the next image and stays in force, for all of them, until another does.
class CFltBayer final : public CFltBase {
public:
    /// Packed 12-bit mosaics are unpacked into `mono12WorkLayout`, which keeps its memory.
    CFltBayer(BayerConversionParams& params, CImageLayout2D& mono12WorkLayout);

    /// Only mosaics are.
    bool IsFormatSupported(const CImageLayout2D& layout) const override;
    bool NeedsOutputBuffer() const override { return IsEnabled(); }

    /// The two packed modes deliver half as many rows.
    void SetConversionMode(TBayerConversionMode mode) { m_mode = mode; }
    TBayerConversionMode GetConversionMode() const { return m_mode; }
    /// Whether Mono8 output holds the four planes rather than a grey image.
    void SetRawToPlanes(bool rawToPlanes) { m_rawToPlanes = rawToPlanes; }
    void SetUVWeights(double uWeight, double vWeight);

    /// Cheap enough to be called for every request: the tables are rebuilt only when something has changed.
    void SetWhiteBalance(const WhiteBalanceSetup& setup);
    /// How a calibration ended, once; empty while none has.
    std::optional<WhiteBalanceResult> TakeWhiteBalanceResult();

private:
    struct Kernel {
        BayerEntryPoint* convert;
        bool halvesHeight = false;
        bool needsGainsApplied = false;
    };

    CImageLayout2D* DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) override;

    CImageLayout2D& Convert(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& mosaic);
    Kernel SelectKernel() const;
    Kernel SelectColorKernel(BayerEntryPoint* linear, BayerEntryPoint* packedInterpolation,
                             BayerEntryPoint* linearPacked) const;
    void ApplyGain(CImageLayout2D& mosaic) const;
    void SetNewGainOffset(const CImageLayout2D& mosaic, const LogMsgWriter& logger);
    bool MeasureWhiteBalance(const CImageLayout2D& mosaic, const LogMsgWriter& logger);
    PixelArea GetWhiteBalanceAOI(int width, int height) const;

    BayerConversionParams& m_params;
    CImageLayout2D& m_mono12WorkLayout;
    TBayerConversionMode m_mode = bcmLinearInterpolation;
    bool m_rawToPlanes = false;
    double m_uWeight = 1.0;
    double m_vWeight = 1.0;
    WhiteBalanceSetup m_whiteBalance;
    bool m_applyNewGains = false;
    std::optional<WhiteBalanceResult> m_result;
};

}  // namespace kq
