/*
 * Converts the processed image to the pixel format that the client asked for, and takes the
 * processing times. Prepare() refreshes the request's data from the setting, publishes the wanted
 * format, lets the elements in front settle on theirs and then tells the worker what it will
 * receive. InstallBuffer() and Execute() use the worker as Prepare() left it, so preparation has
 * to come first. With Auto or Raw the worker is disabled.
 */
#include "processing/ImageFormatConvertFunc.h"

namespace kq {
namespace {

constexpr Choice kDestinationFormats[] = {
    {"Auto", idpfAuto},
    {"Raw", idpfRaw},
    {"Mono8", idpfMono8},
    {"Mono10", idpfMono10},
    {"Mono12", idpfMono12},
    {"Mono12Packed_V2", idpfMono12Packed_V2},
    {"Mono14", idpfMono14},
    {"Mono16", idpfMono16},
    {"BGR888Packed", idpfBGR888Packed},
    {"BGR101010Packed_V2", idpfBGR101010Packed_V2},
    {"RGB888Packed", idpfRGB888Packed},
    {"RGB101010Packed", idpfRGB101010Packed},
    {"RGB121212Packed", idpfRGB121212Packed},
    {"RGB141414Packed", idpfRGB141414Packed},
    {"RGB161616Packed", idpfRGB161616Packed},
    {"RGBx888Packed", idpfRGBx888Packed},
    {"RGBx888Planar", idpfRGBx888Planar},
    {"YUV422Packed", idpfYUV422Packed},
    {"YUV422_UYVYPacked", idpfYUV422_UYVYPacked},
    {"YUV422_10Packed", idpfYUV422_10Packed},
    {"YUV422_UYVY_10Packed", idpfYUV422_UYVY_10Packed},
    {"YUV444_UYVPacked", idpfYUV444_UYVPacked},
    {"YUV444_UYV_10Packed", idpfYUV444_UYV_10Packed},
    {"YUV444Packed", idpfYUV444Packed},
    {"YUV444_10Packed", idpfYUV444_10Packed},
    {"YUV422Planar", idpfYUV422Planar},
};

}  // namespace

CImageFormatConvertFunc::CImageFormatConvertFunc(CDriver& driver) : CWorkerFunc(driver) {
    AddEnum(DestinationTemplate(),
            {.name = "PixelFormat",
             .position = ImageDestinationEntry::PixelFormat,
             .choices = kDestinationFormats,
             .value = idpfAuto,
             .doc = "Defines the pixel format of the buffer as it will be delivered to the user application. This can "
                    "differ from the format the capturing device uses to transfer the image data into the host systems "
                    "memory if needed."});
}

void CImageFormatConvertFunc::ReadSetting(const CProcHead& request, CData& data) {
    // The notes outlive this call: ReadSetting() is skipped while the setting is unchanged, and
    // Prepare() still reads them then.
    const TBufferPixelFormat destination = data.notes =
        ToBufferFormat(EntryOf(request, ImageDestinationEntry::PixelFormat).ReadEnum<TDestinationPixelFormat>());
    // Also when the elements in front promise this very format: one of them may hand its input on.
    data.worker.SetEnabled(destination != ibpfAuto && destination != ibpfRaw);
    if (data.worker.IsEnabled()) {
        data.worker.SetOutputFormat(destination);
    }
}

int CImageFormatConvertFunc::Prepare(CProcHead& request) {
    CData& data = UpdatedData(request);
    request.formats.destination = data.notes;
    // Auto is not a concrete format, so a disabled worker is asked about raw instead. This must
    // precede the base call, in which the elements in front work with the accepted formats.
    request.formats.accepted = data.worker.SelectOutputFormats(data.worker.IsEnabled() ? data.notes : ibpfRaw);
    if (const int refusal = CFuncObj::Prepare(request); refusal != errNone) {
        return refusal;
    }
    // Not until now does the request hold the format that the elements in front deliver. The
    // output is counted after this, when the worker knows both of its formats, and not at all
    // after a refusal.
    data.worker.SetSourceFormat(request.formats.current);
    CountOutputOf(data.worker, request);
    return errNone;
}

int CImageFormatConvertFunc::Execute(CProcHead& request) {
    RequestTiming& timing = request.timing;
    timing.formatConvertTimer.Restart();
    Run(DataOf(request).worker, request);
    timing.formatConvertTime = timing.formatConvertTimer.Elapsed();
    // This timer is not restarted here, so its value also covers the time before this step. What
    // ExecuteNext() runs is left out.
    timing.imageProcTime = timing.imageProcTimer.Elapsed();
    return ExecuteNext(request);
}

int CImageFormatConvertFunc::InstallBuffer(CProcHead& request) {
    if (const CFltFormatConvert& worker = DataOf(request).worker; worker.IsEnabled()) {
        ReinstallImage(request, {.format = worker.GetOutputFormat()});
    }
    return CFuncObj::InstallBuffer(request);
}

}  // namespace kq
