#include "chain/BufferFunc.h"

#include "driver/Driver.h"

namespace kq {

int CBufferFunc::Execute(CProcHead& request) {
    if (request.currentLayout != nullptr) {
        MoveToLastingMemory(request);
        request.Image().AttachLayout(request.currentLayout);
    }
    request.timing.captureTime = request.timing.captureTimer.Elapsed();
    request.passedChain = true;
    if (request.processingOnly) {
        Driver().PostRequestProcessed(request.GetResult(), request);
    } else {
        Driver().PostRequestDone(request.GetResult(), request);
    }
    return errNone;
}

void CBufferFunc::MoveToLastingMemory(CProcHead& request) const {
    CImageLayout2D& image = *request.currentLayout;
    const bool clientWantsIt = request.userLayout.GetBuffer() != nullptr && &image != &request.userLayout;
    const bool inRing = image.GetBuffer() != nullptr && image.GetBuffer()->IsRingPoolMemory();
    if (!clientWantsIt && !inRing) {
        return;
    }
    CImageLayout2D& target = clientWantsIt ? request.userLayout : request.processingLayout;
    Driver().InstallBuffer(target, {image.GetFormat(), image.GetWidth(), image.GetHeight()});
    request.userBufferTaken = clientWantsIt;
    CopyImage(image, target);
    image.ReleaseBuffer();
    request.currentLayout = &target;
}

}  // namespace kq
