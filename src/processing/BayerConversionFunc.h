#pragma once

#include "filters/FltSharpen.h"
#include "filters/convert/bayer/FltBayer.h"
#include "processing/ImageProcFunc.h"
#include "processing/WhiteBalance.h"

namespace kq {

/// The values of "ColorProcessing".
enum class ColorProcessing { Auto, Raw, ColorBayer, ColorBayerToMono, RawToPlanes };

/// Turns a mosaic into a white-balanced colour image, which it may sharpen, or into grey or four planes.
/// The parameter block and the work layouts are shared by all requests, and used only inside Execute().
class CBayerConversionFunc final : public CImageProcFunc {
public:
    explicit CBayerConversionFunc(CDriver& driver, ColorProcessing initial = ColorProcessing::Auto);

    int Prepare(CProcHead& request) override;
    int Execute(CProcHead& request) override;
    int InstallBuffer(CProcHead& request) override;
    void OnRequestLost(CProcHead& request) override;

private:
    struct CData;

    std::unique_ptr<CFuncObjData> CreateData() override;
    static void ReadSetting(const CProcHead& request, CData& data);
    void Convert(CData& data, CProcHead& request);
    void OnPropertyChanged(ComponentRef changed) const;

    BayerConversionParams m_params;
    CImageLayout2D m_mono12WorkLayout{ibpfMono12};
    CImageLayout2D m_sharpenWorkLayout;
    WhiteBalance m_whiteBalance;
};

}  // namespace kq
