/*
 * Builds the chain of image processing steps from one constant table. Each row pairs a step's id
 * with a function that creates it, and the insertion walks the rows from top to bottom, so the
 * table alone fixes which steps are inserted and in which order they are linked.
 */
#include "processing/ProcessingSteps.h"

#include "processing/BayerConversionFunc.h"
#include "processing/ColorTwistFunc.h"
#include "processing/ImageFormatConvertFunc.h"
#include "processing/ImageProcFuncChannelSplit.h"
#include "processing/ImageProcFuncGainOffsetKnee.h"
#include "processing/ImageProcFuncMirror.h"
#include "processing/ImageProcFuncWatermark.h"
#include "processing/SoftScalerFunc.h"
#include "processing/correction/DefectivePixelsFunc.h"
#include "processing/correction/PixelCorrectionFunc.h"
#include "processing/lut/ImageProcFuncLUT.h"

namespace kq {
namespace {

// A constructor has no address, so each row stores an instance of this function instead.
template <typename Step>
std::unique_ptr<CFuncObj> Create(CDriver& driver) {
    return std::make_unique<Step>(driver);
}

struct StepRow {
    PipelineId id;
    std::unique_ptr<CFuncObj> (*create)(CDriver&);
};

/// In the order in which an image passes them.
constexpr StepRow kSteps[] = {
    {PipelineId::DefectivePixels, Create<CDefectivePixelsFunc>},
    {PipelineId::DarkCurrent, Create<CPixelCorrectionFunc<CFltDarkCurrent>>},
    {PipelineId::FlatField, Create<CPixelCorrectionFunc<CFltFlatField>>},
    {PipelineId::GainOffset, Create<CImageProcFuncGainOffsetKnee>},
    {PipelineId::Mirror, Create<CImageProcFuncMirror>},
    {PipelineId::BayerConversion, Create<CBayerConversionFunc>},
    {PipelineId::ColorTwist, Create<CColorTwistFunc>},
    {PipelineId::LookupTable, Create<CImageProcFuncLUT>},
    {PipelineId::SoftScaler, Create<CSoftScalerFunc>},
    {PipelineId::ChannelSplit, Create<CImageProcFuncChannelSplit>},
    {PipelineId::Watermark, Create<CImageProcFuncWatermark>},
    {PipelineId::FormatConversion, Create<CImageFormatConvertFunc>},
};

}  // namespace

void InsertProcessingSteps(CDriver& driver) {
    PipelineId predecessor = PipelineId::Device;
    for (const StepRow& step : kSteps) {
        // The id of the row just inserted becomes the next predecessor: DefectivePixels goes
        // behind Device, DarkCurrent behind DefectivePixels. A row added in between therefore
        // relinks the one after it without further changes.
        driver.InsertCustomFuncObject(step.create(driver), predecessor, step.id);
        predecessor = step.id;
    }
}

}  // namespace kq
