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

}  // namespace kq
