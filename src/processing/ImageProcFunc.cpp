/*
 * Gives the processing steps their common helpers: finding features in the template or in a
 * request's setting, describing channels, and passing formats and images between a request and a
 * step's worker. Steps use the template while they are constructed and the request's setting while
 * they are prepared. The request carries the state from step to step: accepted formats and the
 * number of buffer installations during preparation, the current layout during execution.
 */
#include "processing/ImageProcFunc.h"

namespace kq {

void SetTreeVisible(ComponentRef start, bool visible) {
    VisitComponentTree(start, [visible](ComponentRef component) { component.SetVisible(visible); });
}

std::string CImageProcFunc::GetChannelDescription(int channel, bool withBayer) {
    const std::string start = "Parameters in this list will be applied to the ";
    const auto ifBayer = [withBayer](const std::string& text) { return withBayer ? text : std::string(); };
    switch (channel) {
    case 0:
        return start + "GREY channel for MONO images, the RED channel for RGB" + ifBayer(" or bayer") +
               " images or the Y channel for YUV images";
    case 1:
        return start + "GREEN channel for RGB images" +
               ifBayer(", the GREEN channel of the RED-GREEN lines for bayer images") +
               " or the U channel for YUV images";
    case 2:
        return start + "BLUE channel for RGB" + ifBayer(" or bayer") + " images or the V channel for YUV images";
    case 3:
        // The whole text depends on `withBayer` here, not just a part of it: without bayer,
        // channel 3 gets an empty description.
        return ifBayer(start + "GREEN channel of the BLUE-GREEN lines for bayer images");
    default:
        return start;
    }
}

ComponentRef CImageProcFunc::ProcessingTemplate() const {
    return Driver().Templates().setting.ChildAt(SettingEntry::ImageProcessing);
}

ComponentRef CImageProcFunc::DestinationTemplate() const {
    return Driver().Templates().setting.ChildAt(SettingEntry::ImageDestination);
}

// `entryCount` may be the enumerator that closes a list of entries: GainOffsetKnee passes
// ChannelEntry::Count, which is 2 for Gain and Offset. Mirror passes a plain 1.
ComponentRef CImageProcFunc::AddChannelList(ComponentRef channels, int channel, IntOrEnum entryCount, bool withBayer) {
    const std::string description = GetChannelDescription(channel, withBayer);
    return AddList(channels, {.name = "Channel-" + std::to_string(channel),
                              .position = channel,
                              .flags = ComponentFlag::ReadWriteFixed,
                              .count = static_cast<size_t>(entryCount),
                              .doc = description,
                              .caption = description});
}

ComponentRef CImageProcFunc::EntryOf(const CProcHead& request, ImageProcessingEntry entry) {
    return request.Setting().EntryAt(SettingEntry::ImageProcessing).ChildAt(entry);
}

ComponentRef CImageProcFunc::EntryOf(const CProcHead& request, ImageDestinationEntry entry) {
    return request.Setting().EntryAt(SettingEntry::ImageDestination).ChildAt(entry);
}

int CImageProcFunc::LogHandlerFailure(const char* function, const Ekq& exception) const {
    Logger().logError("%s failed (exception: %s(%d))\n", function, exception.what(), exception.Code());
    return exception.Code();
}

void CImageProcFunc::AskForFormatsOf(const CFltBase& worker, CProcHead& request) {
    // A disabled worker must not narrow the choice of the elements in front.
    if (worker.IsEnabled()) {
        request.RestrictAcceptedFormats(worker.GetAcceptedFormats());
    }
}

void CImageProcFunc::CountOutputOf(const CFltBase& worker, CProcHead& request) {
    request.installationsToCome += worker.NeedsOutputBuffer() ? 1 : 0;
}

void CImageProcFunc::Run(CFltBase& worker, CProcHead& request) const {
    // The worker may return another layout than the one it was given, so whatever follows has to
    // take the image from the request.
    request.currentLayout = worker.Execute(Driver(), request, request.currentLayout);
}

void CImageProcFunc::ReinstallImage(CProcHead& request, const ImageChange& change) const {
    CImageLayout2D* image = request.currentLayout;
    // Without an image there is no format or size to fall back on. The failure is logged but not
    // returned, so the calling InstallBuffer() carries on.
    if (image == nullptr) {
        Logger().logError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %d).\n", "kq::CDriver::InstallBuffer",
                          nullptr, 0, 0);
        return;
    }
    // If only a format is given, a 640 x 480 image is installed again as 640 x 480 in the new
    // format.
    Driver().InstallBuffer(*image, {.format = change.format.value_or(image->GetFormat()),
                                    .width = change.width.value_or(image->GetWidth()),
                                    .height = change.height.value_or(image->GetHeight()),
                                    .addReference = false});
}

}  // namespace kq
