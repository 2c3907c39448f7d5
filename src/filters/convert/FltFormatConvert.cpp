/*
 * Brings an image to the output format by running a Route, either inside the input's own memory or
 * into a newly installed buffer. DoExecute passes on images that already fit and logs filter
 * errors; Convert picks the way, runs the route and settles who keeps which buffer.
 * InstallOutputFor chooses where a new image goes.
 */
#include "filters/convert/FltFormatConvert.h"

#include "filters/convert/Route.h"
#include "foundation/Errors.h"
#include "foundation/LogMsgWriter.h"

namespace kq {
namespace {

using convert::Route;
using convert::Strip;

[[noreturn]] void ThrowCannotConvert(TBufferPixelFormat source, TBufferPixelFormat destination) {
    throw EImageProcessing(FormatString("Cannot convert %s to %s", CImageLayout2D::GetPixelFormatAsString(source),
                                        CImageLayout2D::GetPixelFormatAsString(destination)));
}

}  // namespace

// The list admits single formats only. Whether a pair of them can be converted is up to the Route,
// and Convert throws if there is none.
CFltFormatConvert::CFltFormatConvert() : CFltBase("FormatConvert", true) {
    // clang-format off
    AcceptFormats({
        ibpfMono8, ibpfMono10, ibpfMono12, ibpfNonStandardMono12Packed_V1, ibpfMono12Packed_V2, ibpfMono14, ibpfMono16,
        ibpfBGR888Packed, ibpfBGR101010Packed_V2, ibpfRGB888Packed, ibpfRGBx888Packed, ibpfRGBx888Planar,
        ibpfYUV422Packed, ibpfYUV422_UYVYPacked, ibpfYUV422_10Packed, ibpfYUV422_UYVY_10Packed, ibpfYUV422Planar,
        ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed, ibpfYUV444_10Packed,
        ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed, ibpfRGB161616Packed});
    // clang-format on
    SetOutputFormat(ibpfRGBx888Packed);
}

bool CFltFormatConvert::NeedsOutputBuffer() const {
    return IsEnabled() && !Route(m_sourceFormat, GetOutputFormat()).IsInPlace();
}

CImageLayout2D* CFltFormatConvert::DoExecute(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    // A Route between equal formats gets no legs, so this case has to leave before Convert.
    if (input.GetFormat() == GetOutputFormat()) {
        return &input;
    }
    try {
        CImageLayout2D& result = Convert(driver, request, input);
        if (result.GetChannelCountOfLayout() > 1) {
            // Convert copies the input's attributes to a new output and keeps them in place, so a
            // mosaic's parity would otherwise stay on an image with several channels.
            result.RemoveAttribute(ilaBayerParity);
        }
        return &result;
    } catch (const EFilter& exception) {
        driver.Logger().logError("%s: ERROR!!! internal error: %d(%s).\n", "kq::CFltFormatConvert::DoExecute",
                                 exception.Code(), exception.what());
        // Logging does not swallow the error: the same exception goes on to the caller.
        throw;
    }
}

CImageLayout2D& CFltFormatConvert::Convert(CBufferInstaller& driver, CRequestMemory& request, CImageLayout2D& input) {
    const Route route(input.GetFormat(), GetOutputFormat());
    if (!route.Exists()) {
        ThrowCannotConvert(input.GetFormat(), GetOutputFormat());
    }
    const Strip source = Strip::Of(input);
    if (route.IsInPlace()) {
        route.Run(source, source);
        // The new format is set only after the route has run. If Run throws, the layout still
        // bears its old format.
        input.Relabel(GetOutputFormat());
        return input;
    }

    CImageLayout2D& output = InstallOutputFor(driver, request, input);
    try {
        route.Run(source, Strip::Of(output));
    } catch (...) {
        // A failed conversion must not leave its half-written output installed; the input keeps
        // its buffer.
        output.ReleaseBuffer();
        throw;
    }
    output.SetAttributes(input.GetAttributes());
    if (&input == &request.userLayout) {
        request.userBufferTaken = false;  // the end of the chain copies the result there
    } else {
        // The input can be released only now, after the route has read its pixels and its
        // attributes have been copied.
        input.ReleaseBuffer();
    }
    return output;
}

CImageLayout2D& CFltFormatConvert::InstallOutputFor(CBufferInstaller& driver, CRequestMemory& request,
                                                    const CImageLayout2D& input) {
    // Width and height are those of the input; only the format differs.
    const Installation image{GetOutputFormat(), input.GetWidth(), input.GetHeight()};
    if (&input != &request.userLayout) {
        return InstallOutput(driver, request, image);
    }
    // The expected format would have needed no buffer, so the one that came instead lies in the client's memory.
    driver.InstallBuffer(OwnOutput(), image);
    return OwnOutput();
}

}  // namespace kq
