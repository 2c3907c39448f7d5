#pragma once

#include "chain/image/ImageLayout.h"
#include "genicam/GenTLProducerAdapter.h"
#include "gige/GigEFeatures.h"

/// What the producer says about a delivered buffer, and the image layout that follows from it.
namespace kq {

/// Failures are logged. Where a producer cannot tell the image's extent or format, the camera's present values stand
/// in. A description that could not be had at all has no user pointer.
BufferPODInfo GetBufferInfo(GenTL::DS_HANDLE hStream, GenTL::BUFFER_HANDLE hBuffer, const GigEStandardFeatures& camera,
                            const LogMsgWriter& logger) noexcept;

// The numbers come from the network. An image that would not lie within the layout's data is logged and leaves the
// layout as it is, so its memory is never replaced or overrun.

void FitImagePayload(CImageLayout2D& layout, const BufferPODInfo& buffer, int requestNumber,
                     const LogMsgWriter& logger);
void FitChunkPayload(CImageLayout2D& layout, const BufferPODInfo& buffer, const LogMsgWriter& logger);

/// Cameras pack two 12-bit pixels into three bytes with the first one's low bits in the low half of the middle byte,
/// and may pad the lines. A fitted Mono12Packed_V2 image is turned into the driver's layout here, before anything
/// reads it: the other half, and one run without padding.
void TakeOverCameraPacking(CImageLayout2D& layout);

}  // namespace kq
