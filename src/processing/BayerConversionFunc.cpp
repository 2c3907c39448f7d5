/*
 * Converts the mosaic image of a request to colour, grey or planes, as its setting asks and its
 * destination format allows. For each request number a CData keeps the values last read from the
 * setting, together with a conversion filter and a sharpening filter. Prepare() chooses the
 * conversion and stores the outcome in these filters; InstallBuffer() and Execute() then go by the
 * filters alone, so they need a Prepare() of the same request before them. Execute() converts,
 * hands the white balance result on, then sharpens. The property handler takes no part in this: it
 * only shows or hides features.
 */
#include "processing/BayerConversionFunc.h"

#include <algorithm>

#include "chain/DeviceFuncObj.h"

namespace kq {
namespace {

using Entry = ImageProcessingEntry;

// The enumerators are the positions of the features in the "Saturation" list.
// CreateSaturationList() and ReadSaturation() both address the features through them.
enum class SaturationEntry { Mode, Percent, UVWeighting };
/// The values of "Filter". The last has no name for clients.
enum class PostFilter { Off, Sharpen, SharpenLuminance };

// What Prepare() decides for one request. None switches both filters off, so the mosaic stays as
// it is.
enum class Conversion {
    None,
    RGB,   ///< as deep as the mosaic
    RGBx,  ///< 8 bits deep, packed or planar
    Grey,
    Planes,
};

constexpr Choice kColorProcessingModes[] = {{"Auto", ColorProcessing::Auto},
                                            {"Raw", ColorProcessing::Raw},
                                            {"ColorBayer", ColorProcessing::ColorBayer},
                                            {"ColorBayerToMono", ColorProcessing::ColorBayerToMono},
                                            {"RawToPlanes", ColorProcessing::RawToPlanes}};
constexpr Choice kConversionModes[] = {{"LinearInterpolation", bcmLinearInterpolation},
                                       {"AdaptiveEdgeSensing", bcmAdaptiveEdgeSensing},
                                       {"Auto", bcmAuto},
                                       {"PackedInterpolation", bcmPackedInterpolation},
                                       {"LinearPacked", bcmLinearPacked}};
constexpr Choice kFilters[] = {{"Off", PostFilter::Off}, {"Sharpen", PostFilter::Sharpen}};

/// For any other destination, colour formats among them, the mosaic goes on as a mono image.
constexpr TBufferPixelFormat kDestinationsFromRGB[] = {ibpfAuto,
                                                       ibpfMono10,
                                                       ibpfMono12,
                                                       ibpfMono12Packed_V2,
                                                       ibpfMono14,
                                                       ibpfMono16,
                                                       ibpfRGBx888Packed,
                                                       ibpfRGB888Packed,
                                                       ibpfBGR888Packed,
                                                       ibpfYUV422Planar,
                                                       ibpfRGB101010Packed,
                                                       ibpfRGB121212Packed,
                                                       ibpfRGB141414Packed,
                                                       ibpfRGB161616Packed};

// Looked up by the format of the mosaic, not of the destination. Both 12-bit layouts lead to the
// same RGB format, and a mosaic that is not listed here ends up 8 bits deep.
constexpr std::pair<TBufferPixelFormat, TBufferPixelFormat> kDeepRGBFormats[] = {
    {ibpfMono10, ibpfRGB101010Packed},
    {ibpfMono12, ibpfRGB121212Packed},
    {ibpfMono12Packed_V2, ibpfRGB121212Packed},
    {ibpfMono14, ibpfRGB141414Packed},
    {ibpfMono16, ibpfRGB161616Packed}};

void CreateSaturationList(ComponentRef processing) {
    const std::string deprecated = "(This feature has been declared deprecated. Use 'ColorTwist' filter instead)";
    const ComponentRef list =
        AddList(processing,
                {.name = "Saturation",
                 .position = Entry::Saturation,
                 .flags = ComponentFlag::ReadWrite | ComponentFlag::Invisible,
                 .doc = "Saturation property can be used only with PixelFormat YUV422Packed during Bayer conversion("
                        "These features have been declared deprecated. Use 'ColorTwist' filter instead)"});
    AddEnum(list, {.name = "Mode",
                   .position = SaturationEntry::Mode,
                   .flags = kHiddenProperty,
                   .choices = kOffOn,
                   .value = 0,
                   .doc = "Enables the filter" + deprecated});
    AddInt(list, {.name = "Saturation_pc",
                  .position = SaturationEntry::Percent,
                  .flags = kHiddenProperty,
                  .min = 0,
                  .max = 400,
                  .step = 1,
                  .value = 100,
                  .doc = "Defines the saturation in percent" + deprecated});
    AddDouble(list, {.name = "UVWeighting",
                     .position = SaturationEntry::UVWeighting,
                     .flags = kHiddenProperty,
                     .format = "%.3f",
                     .min = 0.0,
                     .max = 2.0,
                     .step = 0.025,
                     .value = 1.4,
                     .doc = "Weighting factor between the color differences U and V" + deprecated});
    SetTreeVisibility(list, Visibility::Expert);
}

// The percentage scales both weights, the UV weighting only the first. With 150 percent and a
// weighting of 1.4 the worker gets 2.1 and 1.5.
void ReadSaturation(ComponentRef list, CFltBayer& worker) {
    if (list.ChildAt(SaturationEntry::Mode).ReadBool()) {
        const double saturation = list.ChildAt(SaturationEntry::Percent).ReadInt() / 100.0;
        worker.SetUVWeights(list.ChildAt(SaturationEntry::UVWeighting).ReadDouble() * saturation, saturation);
    } else {
        // The worker outlives a setting, so weights from an earlier one have to be overwritten
        // when the mode is off.
        worker.SetUVWeights(1.0, 1.0);
    }
}

// Without a device element the answer is Unknown, which leaves the step inactive under Auto but
// does not stop the modes that ask for a conversion outright.
RawFormat RawFormatOf(const CDriver& driver, ComponentRef setting) {
    CDeviceFuncObj* device = driver.DeviceElement();
    return device != nullptr ? device->GetRawFormat(setting) : RawFormat::Unknown;
}

// The raw format counts under Auto only. ColorBayer is active even for RawFormat::Unknown, and
// OnPropertyChanged() relies on that when it skips the device query.
bool IsActive(ColorProcessing processing, RawFormat raw) {
    return processing == ColorProcessing::Auto ? raw == RawFormat::Bayer || raw == RawFormat::OtherMosaic
                                               : processing != ColorProcessing::Raw;
}

// Looks at the setting alone. Auto and ColorBayer may still end in grey when the destination is
// ibpfMono8.
bool AimsForColor(ColorProcessing processing) {
    return processing == ColorProcessing::Auto || processing == ColorProcessing::ColorBayer;
}

// The order of the tests is the order of precedence: an inactive step beats everything, and planes
// beat the destination. RawToPlanes with destination ibpfMono8 therefore gives Planes, while
// ColorBayer with that destination gives Grey.
Conversion ChooseConversion(ColorProcessing processing, TBayerConversionMode mode, RawFormat raw,
                            TBufferPixelFormat destination) {
    if (!IsActive(processing, raw)) {
        return Conversion::None;
    }
    if (processing == ColorProcessing::RawToPlanes) {
        return Conversion::Planes;
    }
    if (processing == ColorProcessing::ColorBayerToMono || destination == ibpfMono8) {
        return Conversion::Grey;
    }
    // These two destinations can be fed from 8-bit RGBx. A Bayer mosaic with
    // bcmLinearInterpolation takes the RGB way instead, whereas any OtherMosaic takes RGBx
    // whatever the mode.
    if (destination == ibpfYUV422Packed || destination == ibpfRGBx888Planar) {
        const bool packed = raw == RawFormat::OtherMosaic || mode == bcmPackedInterpolation || mode == bcmLinearPacked;
        return packed ? Conversion::RGBx : Conversion::RGB;
    }
    // ibpfMono8 has been dealt with above, which is why the list lacks it. The deeper mono
    // destinations are in the list and get an RGB image from this step.
    return std::ranges::count(kDestinationsFromRGB, destination) != 0 ? Conversion::RGB : Conversion::None;
}

// Needs formats.current to be still the format of the mosaic.
TBufferPixelFormat OutputFormat(Conversion conversion, const FormatNegotiation& formats) {
    switch (conversion) {
    case Conversion::RGB:
        // The depth of the mosaic wins over the destination: ibpfMono12 with destination
        // ibpfRGB888Packed gives ibpfRGB121212Packed. The destination is looked at only if no
        // entry matches.
        for (const auto& [mosaic, rgb] : kDeepRGBFormats) {
            if (mosaic == formats.current) {
                return rgb;
            }
        }
        return formats.destination == ibpfRGB888Packed ? ibpfRGB888Packed : ibpfRGBx888Packed;
    case Conversion::RGBx:
        return formats.destination == ibpfRGBx888Planar ? ibpfRGBx888Planar : ibpfRGBx888Packed;
    case Conversion::Grey:
        return ibpfMono8;
    // Planes keep the pixel format of the mosaic. None does not get here, since Prepare() returns
    // before it asks for a format.
    default:
        return formats.current;
    }
}

}  // namespace

// The filters belong to one request number, but they work with the parameter block and work
// layouts of the step, which must outlive them.
struct CBayerConversionFunc::CData : CFuncObjData {
    explicit CData(CBayerConversionFunc& step)
        : bayer(step.m_params, step.m_mono12WorkLayout), sharpen(step.m_sharpenWorkLayout) {}

    CFltBayer bayer;
    CFltSharpen sharpen;
    WhiteBalance::RequestData whiteBalance;

    // As the setting has them; what follows from them also depends on the device.
    ComponentRef processingList;
    ColorProcessing processing = ColorProcessing::Auto;
    TBayerConversionMode mode = bcmAuto;
    PostFilter filter = PostFilter::Off;
};

// The argument is merely the default of "ColorProcessing"; what a request does follows from its
// own setting. The handler goes to that feature and to those of the white balance.
CBayerConversionFunc::CBayerConversionFunc(CDriver& driver, ColorProcessing initial) : CImageProcFunc(driver) {
    const ComponentRef list = ProcessingTemplate();
    const ComponentRef handler = AddPlainHandler<&CBayerConversionFunc::OnPropertyChanged, errInvalidParameter>(
        *this, "BayerConversionPropChangedStub@ii");
    AddEnum(list,
            {.name = "ColorProcessing",
             .position = Entry::ColorProcessing,
             .choices = kColorProcessingModes,
             .value = initial,
             .doc = "Defines the Bayer data processing mode of the driver. Whenever the driver encounters a Bayer "
                    "data image it can be converted by this filter if this is desired.\n"
                    "Auto: A driver specific default mode\n"
                    "Raw: The Bayer data will NOT be converted\n"
                    "ColorBayer: The Bayer data will be converted into a color image\n"
                    "ColorBayerToMono: The Bayer data will be converted into a 'real' mono image\n"
                    "RawToPlanes: The Bayer data will be converted into an image containing the 4 Bayer "
                    "components as individual planes"})
        .AttachCallback(handler);
    // This feature and "Filter" get no handler, as OnPropertyChanged() reads neither value.
    AddEnum(list, {.name = "BayerConversionMode",
                   .position = Entry::BayerConversionMode,
                   .choices = kConversionModes,
                   .value = bcmAuto,
                   .doc = "Defines the algorithm to use to convert Bayer data into a color image"});
    WhiteBalance::CreateFeatures(list, driver.Templates(), handler);
    AddEnum(list, {.name = "Filter",
                   .position = Entry::Filter,
                   .choices = kFilters,
                   .value = PostFilter::Off,
                   .visibility = Visibility::Expert,
                   .doc = "Defines additional filters that can be applied to the image during color conversion"});
    CreateSaturationList(list);
}

std::unique_ptr<CFuncObj::CFuncObjData> CBayerConversionFunc::CreateData() {
    return std::make_unique<CData>(*this);
}

// Runs only when the setting of the request has changed. It stores plain choices and leaves
// enabling the filters to Prepare(), because that also depends on the raw format and the
// destination.
void CBayerConversionFunc::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef list = data.processingList = request.Setting().EntryAt(SettingEntry::ImageProcessing);
    data.processing = list.ChildAt(Entry::ColorProcessing).ReadEnum<ColorProcessing>();
    data.mode = list.ChildAt(Entry::BayerConversionMode).ReadEnum<TBayerConversionMode>();
    data.filter = list.ChildAt(Entry::Filter).ReadEnum<PostFilter>();
    data.sharpen.SetLuminanceOnly(data.filter == PostFilter::SharpenLuminance);
    ReadSaturation(list.ChildAt(Entry::Saturation), data.bayer);
    // The flag stays false while the step is inactive, because Prepare() then returns before it
    // reaches the white balance. The first active request after that still finds it cleared.
    data.whiteBalance.upToDate = false;
}

int CBayerConversionFunc::Prepare(CProcHead& request) try {
    auto& data = GetData<CData>(request.Number());
    if (request.SettingChanged()) {
        ReadSetting(request, data);
    }
    const RawFormat raw = RawFormatOf(Driver(), request.Setting());
    // Chosen anew for each request, even with an unchanged setting, since the destination and the
    // raw format are not part of what ReadSetting() stores.
    const Conversion conversion = ChooseConversion(data.processing, data.mode, raw, request.formats.destination);
    const bool active = conversion != Conversion::None;
    // Both filters are set in the inactive case too. Execute() and InstallBuffer() ask only
    // IsEnabled(), and would otherwise follow the state left by the previous use of this request
    // number.
    data.bayer.SetEnabled(active);
    data.sharpen.SetEnabled(active && data.filter != PostFilter::Off);
    AskForFormatsOf(data.bayer, request);
    CountOutputOf(data.bayer, request);
    CountOutputOf(data.sharpen, request);
    // Covers two cases: a refusal of the base class is passed on, and an inactive step returns
    // errNone with the current format unchanged by the code below.
    if (const int refusal = CFuncObj::Prepare(request); refusal != errNone || !active) {
        return refusal;
    }

    m_whiteBalance.Prepare(request.Number(), data.whiteBalance, data.processingList);
    // Replaces bcmAuto only; a mode that the user picked goes to the filter as it is.
    const TBayerConversionMode automatic = raw == RawFormat::Bayer ? bcmLinearInterpolation : bcmPackedInterpolation;
    data.bayer.SetConversionMode(data.mode == bcmAuto ? automatic : data.mode);
    data.bayer.SetRawToPlanes(conversion == Conversion::Planes);
    // From here on the request carries the output format, and the format of the mosaic can no
    // longer be read from it. InstallBuffer() gets the new format back from the filter.
    request.formats.current = OutputFormat(conversion, request.formats);
    data.bayer.SetOutputFormat(request.formats.current);
    return errNone;
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR!!! %s(%d)\n", "kq::CBayerConversionFunc::Prepare", exception.what(), exception.Code());
    return errOperationFailed;
}

// A failed conversion is logged but does not end the request: the following steps run in any case,
// and their result is what is returned.
int CBayerConversionFunc::Execute(CProcHead& request) {
    if (auto& data = GetData<CData>(request.Number()); data.bayer.IsEnabled()) {
        try {
            Convert(data, request);
        } catch (const Ekq& exception) {
            Logger().logError("%s: Processing aborted, %s(%d)\n", "kq::CBayerConversionFunc::Execute", exception.what(),
                              exception.Code());
            // An exception from the conversion leaves Convert() before its own AfterImage() call,
            // so the white balance is told here.
            m_whiteBalance.AfterImage(request.Number(), data.bayer.TakeWhiteBalanceResult());
        }
    }
    return ExecuteNext(request);
}

// A request without an image skips both filters but is still reported to the white balance through
// AfterImage().
void CBayerConversionFunc::Convert(CData& data, CProcHead& request) {
    const bool hasImage = request.currentLayout != nullptr;
    if (hasImage) {
        // Has to come before the run, as it is given the filter that is about to convert the
        // image.
        m_whiteBalance.BeforeImage(request.Number(), data.whiteBalance, data.bayer);
        Run(data.bayer, request);
    }
    m_whiteBalance.AfterImage(request.Number(), data.bayer.TakeWhiteBalanceResult());
    if (hasImage) {
        // Called whether or not "Filter" is on; Prepare() has put that choice into the filter.
        // Sharpening works on the converted image, after the white balance result has been taken.
        Run(data.sharpen, request);
    }
}

// An active conversion changes the pixel format, so the image is installed again with the format
// that Prepare() gave the filter. The base class follows in both cases.
int CBayerConversionFunc::InstallBuffer(CProcHead& request) {
    if (const CFltBayer& worker = GetData<CData>(request.Number()).bayer; worker.IsEnabled()) {
        ReinstallImage(request, {.format = worker.GetOutputFormat()});
    }
    return CFuncObj::InstallBuffer(request);
}

// Such a request has no measurement to offer, so the white balance is told of its end with an
// empty result.
void CBayerConversionFunc::OnRequestLost(CProcHead& request) {
    m_whiteBalance.AfterImage(request.Number(), std::nullopt);
}

// The changed feature must be a direct child of the image processing list, because its siblings
// are found through its parent.
void CBayerConversionFunc::OnPropertyChanged(ComponentRef changed) const {
    const ComponentRef list = changed.GetParent();
    const auto processing = list.ChildAt(Entry::ColorProcessing).ReadEnum<ColorProcessing>();
    // The device is asked only under Auto, the one mode in which IsActive() looks at the raw
    // format.
    const bool active =
        IsActive(processing, processing == ColorProcessing::Auto ? RawFormatOf(Driver(), list) : RawFormat::Unknown);
    WhiteBalance::ShowFeatures(list, active);
    // The interpolation mode is hidden for conversions to grey or planes. With RawToPlanes, for
    // example, "Filter" is shown but this feature is not.
    list.ChildAt(Entry::BayerConversionMode).SetVisible(active && AimsForColor(processing));
    list.ChildAt(Entry::Filter).SetVisible(active);
}

}  // namespace kq
