#pragma once

#include "driver/Entries.h"
#include "driver/ProcHead.h"
#include "genicam/GenTLProducerAdapter.h"

namespace kq {

class StreamChannelData;

/// A request that tells which sensor head its image came from.
class ProcHeadRedHERON : public CProcHead {
public:
    ProcHeadRedHERON(ComponentRef list, CDriver& driver)
        : CProcHead(list, driver), m_videoChannelProperty(InfoList().ChildAt(RequestInfoEntry::VideoChannel)) {}

    void UpdateRequestInfo() override {
        CProcHead::UpdateRequestInfo();
        m_videoChannelProperty.WriteInt(m_videoChannel);
    }

    void SetVideoChannel(int32_t channel) { m_videoChannel = channel; }

private:
    const ComponentRef m_videoChannelProperty;
    int32_t m_videoChannel = 0;
};

/// A request's memory as a data stream knows it. It lasts from one image to the next while nothing in it changes.
struct BufferAnnouncement {
    StreamChannelData* pStream = nullptr;  ///< null when nothing is announced
    uint32_t generation = 0;               ///< the handle means nothing once the stream has been opened anew
    GenTL::BUFFER_HANDLE hBuffer = nullptr;
    const uint8_t* pData = nullptr;
    size_t size = 0;
    bool isUserBuffer = false;
};

/// The class of every request of this driver. Like the rest of a request, its members belong to the request's owner.
class ProcHeadRedHERONRemoteDriver final : public ProcHeadRedHERON {
public:
    using ProcHeadRedHERON::ProcHeadRedHERON;

    static ProcHeadRedHERONRemoteDriver& Of(CProcHead& request) {
        return static_cast<ProcHeadRedHERONRemoteDriver&>(request);
    }

    int64_t packetsRecovered = 0;  ///< of the last image, by resends
    BufferAnnouncement announcement;
    BufferPODInfo delivery;           ///< the producer's description; without a user pointer when it had none
    bool inPreparation = false;       ///< between Prepare() and QueueRequest()
    bool settingsUnreadable = false;  ///< the camera did not answer while the request was prepared
};

}  // namespace kq
