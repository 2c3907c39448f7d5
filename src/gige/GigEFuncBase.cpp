/*
 * Marks a request's current image with the Bayer parity of a pixel format, or removes the mark
 * when the format has none, so that a layout used again keeps no stale parity.
 */
#include "gige/GigEFuncBase.h"

#include "driver/ProcHead.h"
#include "foundation/LogMsgWriter.h"
#include "gige/GigEPixelFormats.h"

namespace kq {

void CGigEFuncBase::SetBufferBayerAttribute(CProcHead& request, uint32_t pixelFormat, const LogMsgWriter& logger) {
    if (request.currentLayout == nullptr) {
        logger.logError("%s: ERROR! Invalid image layout pointer.\n", "kq::CGigEFuncBase::SetBufferBayerAttribute");
    } else if (const TBayerParity parity = GetBayerParityFromGigEPixelFormat(pixelFormat); parity != bmpUndefined) {
        request.currentLayout->SetAttribute(ilaBayerParity, parity);
    } else {
        request.currentLayout->RemoveAttribute(ilaBayerParity);
    }
}

}  // namespace kq
