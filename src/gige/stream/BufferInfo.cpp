/*
 * Turns what a GenTL producer reports about a delivered buffer into an image layout that stays
 * within the memory the layout already has. The description is fetched either in one call or value
 * by value, with the camera's settings as a fallback. Both kinds of payload are reduced to a
 * Geometry and pass through the same fitting step, which refuses an image needing more bytes than
 * the layout holds. The conversion of packed pixels has to come after the fitting, because it
 * works out the padding from the line pitch set there. Nothing is kept between calls.
 */
#include "gige/stream/BufferInfo.h"

#include <algorithm>

#include "filters/convert/PackedPixels.h"
#include "genicam/GenTLNames.h"
#include "gige/Failures.h"
#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

using namespace GenTL;

BufferPODInfo GetBufferPODInfo(DS_HANDLE hStream, BUFFER_HANDLE hBuffer, const GigEStandardFeatures& camera,
                               const LogMsgWriter& logger) {
    // The size is both input and output of the producer's call, so it is set to the field's own
    // size before each one. Nothing is logged here, which suits values that a producer may lack.
    const auto ask = [&]<typename Field>(BUFFER_INFO_CMD command, Field& field, size_t& size) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size = sizeof field;
        return Producer().pDSGetBufferInfo_(hStream, hBuffer, command, &type, &field, &size);
    };
    const auto query = [&]<typename Field>(BUFFER_INFO_CMD command, Field& field) {
        constexpr int kReportedLine = 49;
        size_t size = 0;
        const GC_ERROR result = ask(command, field, size);
        if (result != GC_ERR_SUCCESS) {
            logger.logError("%s(%d): ERROR during call to DSGetBufferInfo( %p %p, %s, 0, %p, %d ): %s.\n",
                            "kq::GetBufferPODInfo", kReportedLine, hStream, hBuffer,
                            BufferInfoCmdToString(command).c_str(), static_cast<void*>(&field), static_cast<int>(size),
                            GCErrorToString(result).c_str());
            // Whatever a failed call left in the field is dropped, so the fallbacks and the
            // callers start from zero or null.
            field = Field{};
        }
        return result == GC_ERR_SUCCESS;
    };
    BufferPODInfo info;
    query(BUFFER_INFO_IS_INCOMPLETE, info.incomplete);
    // A frame may end before its last line, as those of line-scan and variable-height cameras do: what was delivered
    // holds over the buffer's size and the announced height, which stand in, without a complaint, where a producer
    // cannot tell.
    const auto answers = [&](BUFFER_INFO_CMD command, uint64_t& field) {
        size_t size = 0;
        return ask(command, field, size) == GC_ERR_SUCCESS;
    };
    // A successful answer of 0 bytes is kept. The buffer's full size is asked for when the call
    // itself fails.
    if (!answers(BUFFER_INFO_SIZE_FILLED, info.size)) {
        query(BUFFER_INFO_SIZE, info.size);
    }
    query(BUFFER_INFO_FRAMEID, info.frameId);
    // Unlike the filled size, a delivered height of 0 counts as no answer. With 0 delivered and
    // 1080 announced the result is 1080; the camera's height is read when the announced one cannot
    // be had either.
    if ((!answers(BUFFER_INFO_DELIVERED_IMAGEHEIGHT, info.height) || info.height == 0) &&
        !query(BUFFER_INFO_HEIGHT, info.height)) {
        info.height = static_cast<uint64_t>(camera.height->GetValue());
    }
    query(BUFFER_INFO_XOFFSET, info.offsetX);
    query(BUFFER_INFO_YOFFSET, info.offsetY);
    query(BUFFER_INFO_XPADDING, info.paddingX);
    query(BUFFER_INFO_YPADDING, info.paddingY);
    if (!query(BUFFER_INFO_PAYLOADTYPE, info.payloadType)) {
        info.payloadType = PAYLOAD_TYPE_IMAGE;
    }
    // Without a format the size of a line could not be worked out, so the camera's current setting
    // is used.
    if (!query(BUFFER_INFO_PIXELFORMAT, info.pixelFormat)) {
        info.pixelFormat = static_cast<uint64_t>(camera.pixelFormat->GetIntValue());
    }
    query(BUFFER_INFO_BASE, info.base);
    query(BUFFER_INFO_IMAGEOFFSET, info.imageOffset);
    query(BUFFER_INFO_USER_PTR, info.userPointer);
    query(BUFFER_INFO_TIMESTAMP, info.timestamp);
    if (!query(BUFFER_INFO_WIDTH, info.width)) {
        info.width = static_cast<uint64_t>(camera.width->GetValue());
    }
    return info;
}

// Width, height and padding stay 64 bits wide, as reported, so that they can be checked before
// being narrowed to int.
struct Geometry {
    TBufferPixelFormat format;
    uint64_t width;
    uint64_t height;
    uint64_t padding;  ///< bytes behind each line
};

bool Describes(const CImageLayout2D& layout, const Geometry& image) {
    // The layout's extents are signed and the reported ones unsigned; std::cmp_equal compares
    // their true values, so a negative number cannot match a huge one. Padding is left out, and
    // Fit() looks at it separately.
    return layout.GetFormat() == image.format && std::cmp_equal(layout.GetWidth(), image.width) &&
           std::cmp_equal(layout.GetHeight(), image.height);
}

/// The bytes of the one line that `line` describes. A padded line of packed pixels begins on a byte.
uint64_t LineBytes(const CImageLayout2D& line) {
    const bool isPacked = line.GetFormatInfo().arrangement == Arrangement::BitPacked;
    return isPacked ? line.GetDataSize() : static_cast<uint64_t>(line.GetLinePitch());
}

/// Nothing for an image that no layout can describe.
std::optional<size_t> BytesOf(const Geometry& image) {
    constexpr uint64_t kLargest = CImageLayout2D::kMaxDataSize;
    // Bounds each number while it is still 64 bits wide, before the casts to int below.
    if (std::max({image.width, image.height, image.padding}) > kLargest) {
        return std::nullopt;
    }
    const auto width = static_cast<int>(image.width);
    const auto height = static_cast<int>(image.height);
    if (!CImageLayout2D::CanDescribe(image.format, width, height)) {
        return std::nullopt;
    }
    CImageLayout2D line;  // it has no memory
    line.Allocate(image.format, width, 1);
    // Written as a subtraction so that a huge padding cannot overflow the sum it is tested
    // against.
    if (image.padding > kLargest - line.GetDataSize()) {
        return std::nullopt;
    }
    // A planar image has one set of padded lines for each channel. With a pitch of 100 bytes, 4
    // bytes of padding, 10 lines and 3 planes, it needs (100 + 4) * 10 * 3 = 3120 bytes.
    const uint64_t planes = line.GetFormatInfo().IsPlanar() ? line.GetChannelCountOfLayout() : 1;
    const uint64_t paddedLines = (LineBytes(line) + image.padding) * image.height;
    const size_t unpadded = CImageLayout2D::GetReservedSize(image.format, width, height);
    // The result is at least what the format reserves without padding. The limit is applied to the
    // lines of one plane; Fit() compares the total with the layout's data size.
    return paddedLines <= kLargest ? std::optional(std::max(unpadded, paddedLines * planes)) : std::nullopt;
}

void Fit(CImageLayout2D& layout, const Geometry& image, const char* function, const LogMsgWriter& logger) {
    const bool sameExtent = Describes(layout, image);
    if (sameExtent && image.padding == 0) {
        return;
    }
    // This has to come before Allocate(): once the needed bytes are known to lie within the
    // present data size, the layout can take its new shape in the memory it has.
    const std::optional<size_t> bytes = BytesOf(image);
    if (!bytes || *bytes > layout.GetDataSize()) {
        logger.logError("%s: Invalid buffer parameters(%s(%dx%d)).\n", function,
                        CImageLayout2D::GetPixelFormatAsString(image.format), static_cast<int>(image.width),
                        static_cast<int>(image.height));
        return;
    }
    if (!sameExtent) {
        layout.Allocate(image.format, static_cast<int>(image.width), static_cast<int>(image.height));
        // Allocate() is not told of the padding, so the size that includes it is set afterwards.
        // When the extent already matches, the data size stays and just the pitches change.
        layout.SetSize(*bytes);
    }
    for (int channel = 0; channel < layout.GetChannelCountOfLayout(); ++channel) {
        // Each channel starts from its own default pitch: 1920 bytes with 8 bytes of padding
        // become 1928.
        layout.SetLinePitch(layout.GetDefaultLinePitch(channel) + static_cast<int>(image.padding), channel);
    }
}

// Carries over the padding behind each line; paddingY has no part in the geometry.
Geometry GeometryOf(const BufferPODInfo& buffer) {
    return {GigEPixelFormatToImageBufferPixelFormat(static_cast<uint32_t>(buffer.pixelFormat)), buffer.width,
            buffer.height, buffer.paddingX};
}

/// An extent of 0 was not reported.
Geometry CompletedFrom(const CImageLayout2D& layout, Geometry image) {
    image.width = image.width != 0 ? image.width : static_cast<uint64_t>(layout.GetWidth());
    image.height = image.height != 0 ? image.height : static_cast<uint64_t>(layout.GetHeight());
    return image;
}

}  // namespace

BufferPODInfo GetBufferInfo(DS_HANDLE hStream, BUFFER_HANDLE hBuffer, const GigEStandardFeatures& camera,
                            const LogMsgWriter& logger) noexcept {
    constexpr const char* kFunction = "kq::CGigEFunc::GetBufferInfo";
    try {
        if (!Producer().HasExtensions()) {
            return GetBufferPODInfo(hStream, hBuffer, camera, logger);
        }
        // With the extensions, one call fills the whole structure. If it fails, an empty
        // description is returned in place of one that may be half filled.
        BufferPODInfo info;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof info;
        const GC_ERROR result = CheckGenTLCall(
            logger, kFunction, Producer().pDSGetBufferInfo_(hStream, hBuffer, BUFFER_INFO_FULL, &type, &info, &size),
            "pDSGetBufferInfo_", "( hStream, hBuffer, GenICam::Client::BUFFER_INFO_FULL, &type, &info, &size )");
        return result == GC_ERR_SUCCESS ? info : BufferPODInfo{};
    } catch (...) {
        LogCurrentFailure(logger, kFunction);
        return {};
    }
}

void FitImagePayload(CImageLayout2D& layout, const BufferPODInfo& buffer, int requestNumber,
                     const LogMsgWriter& logger) {
    constexpr const char* kFunction = "kq::CGigEFunc::ThreadPostProcessBuffer";
    constexpr int kReportedLine = 1829;
    // The filled size is checked first: if more bytes were reported than the layout holds, its
    // geometry is not touched at all.
    if (buffer.size > layout.GetDataSize()) {
        logger.logError(
            "%s(%d): Reported captured buffer(%p) of procHead %d size(%zu) exceeds allocated buffer size(%zu).\n",
            kFunction, kReportedLine, static_cast<void*>(layout.GetData()), requestNumber, buffer.size,
            layout.GetDataSize());
        return;
    }
    Geometry image = GeometryOf(buffer);
    // Extents missing from the report are taken from the layout if the result then matches it
    // exactly. For a 640x480 layout, a report of 640x0 in the same format becomes 640x480, and
    // just the padding remains to be applied. A report of 0x300 would give 640x300, which does not
    // match, so it goes on as reported.
    if (const Geometry completed = CompletedFrom(layout, image); Describes(layout, completed)) {
        image = completed;
    }
    Fit(layout, image, kFunction, logger);
}

void FitChunkPayload(CImageLayout2D& layout, const BufferPODInfo& buffer, const LogMsgWriter& logger) {
    Fit(layout, GeometryOf(buffer), "kq::CGigEFunc::ResizeImageLayout", logger);
}

// The format is the same before and after, so nothing marks an image as converted. Call this once
// for each delivered image, after it has been fitted.
void TakeOverCameraPacking(CImageLayout2D& layout) {
    constexpr TBufferPixelFormat kPacked = ibpfMono12Packed_V2;
    if (layout.GetFormat() != kPacked || layout.GetData() == nullptr) {
        return;
    }
    const int width = layout.GetWidth();
    const int height = layout.GetHeight();
    const int padding = layout.GetLinePitch() - layout.GetDefaultLinePitch(0);
    // A pitch of 0 stands for lines that follow each other without padding. If a line takes 2880
    // bytes and the padding is 4, the camera's pitch is 2884.
    const size_t cameraPitch = padding > 0 ? CImageLayout2D::GetReservedSize(kPacked, width, 1) + padding : 0;
    const size_t run = CImageLayout2D::GetReservedSize(kPacked, width, height);
    if (std::max(cameraPitch * static_cast<size_t>(height), run) > layout.GetDataSize()) {
        return;  // not sized for these lines by the fitting
    }
    CameraMono12PackedToMono12Packed_V2(layout.GetData(), {width, height}, cameraPitch);
    // The converted lines form one run, so the pitches and the size have to drop the padding too;
    // otherwise readers would step over bytes that are no longer there.
    if (padding > 0) {
        layout.ResetLinePitches();
        layout.SetSize(run);
    }
}

}  // namespace kq
