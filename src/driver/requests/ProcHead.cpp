/*
 * Holds the state, result and frame data of one request and mirrors them into the component list
 * that it was built on. PrepareFromRequestControl clears what the previous use left behind and
 * takes over mode, result queue and setting from a request control. SetState then moves the
 * request along under a lock, while PublishResult and UpdateRequestInfo copy the collected values
 * into the list once the request is finished.
 */
#include "driver/ProcHead.h"

#include <algorithm>

#include "driver/Driver.h"

namespace kq {

CProcHead::CProcHead(ComponentRef list, CDriver& driver)
    : m_driver(driver),
      m_list(list),
      m_stateProperty(list.ChildAt(RequestEntry::State)),
      m_resultProperty(list.ChildAt(RequestEntry::Result)),
      m_info(list.ChildAt(RequestEntry::Info)),
      m_firstInfo(m_info.FirstChild()),
      m_image(driver.Templates().imageBuffer, list, "Image", driver.Logger(), RequestEntry::Image) {
    requestNumber = list.Position();
}

void CProcHead::UpdateRequestInfo() {
    m_firstInfo.EntryAt(RequestInfoEntry::FrameNr).WriteInt(frame.frameNumber);
    m_firstInfo.EntryAt(RequestInfoEntry::ExposeTime).WriteInt(frame.exposeTimeUs);
    m_firstInfo.EntryAt(RequestInfoEntry::FrameID).WriteInt(frame.frameId);
    m_firstInfo.EntryAt(RequestInfoEntry::ExposeStart).WriteInt(frame.exposeStartUs);
    m_firstInfo.EntryAt(RequestInfoEntry::TimeStamp).WriteInt64(frame.timeStampUs);
    m_firstInfo.EntryAt(RequestInfoEntry::Gain).WriteDouble(frame.gainDb);
    m_firstInfo.EntryAt(RequestInfoEntry::MissingData).WriteDouble(frame.missingDataPercent);
}

// Without `force` this is a compare-and-set: the state changes only if it was the expected one.
// With `force` it changes regardless, and the return value still tells whether the expected state
// was found. The lock covers field and property together, so that they cannot drift apart between
// two callers.
bool CProcHead::SetState(TRequestState state, TRequestState expected, bool force) {
    const CLockScope lock(m_stateLock);
    const TRequestState found = m_state;
    if (found == expected || force) {
        m_state = state;
        m_stateProperty.WriteInt(state);
        // The flag on the image's entries follows BeingConfigured alone, so it is touched only on
        // entering or leaving that state.
        if (state == TRequestState::BeingConfigured || found == TRequestState::BeingConfigured) {
            m_image.SetEntriesFlag(state == TRequestState::BeingConfigured);
        }
    }
    return found == expected;
}

TRequestState CProcHead::GetState() const {
    const CLockScope lock(m_stateLock);
    return m_state;
}

void CProcHead::PublishResult() {
    try {
        m_resultProperty.WriteInt(m_result);
    } catch (const Ekq&) {  // a value that the dictionary lacks
        // The member is replaced too, so that it agrees with what the property shows.
        m_result = TRequestResult::InternalError;
        m_resultProperty.WriteInt(m_result);
    }
}

void CProcHead::PrepareFromRequestControl(ComponentRef control) {
    currentLayout = nullptr;
    passedChain = false;
    installationsToCome = 0;
    userBufferTaken = false;
    scaler.decided = false;
    frame.missingDataPercent = 0.0;
    frame.retransmitCount = 0;
    m_result = TRequestResult::OK;

    const ComponentRef entries = control.FirstChild();
    m_mode = entries.EntryAt(RequestControlEntry::Mode).ReadEnum<TRequestControlMode>();
    m_resultQueue = entries.EntryAt(RequestControlEntry::ResultQueue).ReadInt();
    // The control's value is the handle of the setting's first entry, which is why entries are
    // read from it directly.
    const ComponentRef setting(entries.EntryAt(RequestControlEntry::Setting).ReadEnum<ComponentHandle>());
    if (setting != m_setting) {
        m_firstInfo.EntryAt(RequestInfoEntry::SettingUsed).WriteInt(setting.AsInt());
        // Change counters of two settings are not comparable. If both stood at 7, the switch would
        // pass for no change, so the stamps are emptied.
        m_setting = setting;
        m_settingStamp.reset();
        m_infoStamp.reset();
    }

    const int64_t stamp = setting.GetChangeCounter();
    // The exchange stores the new stamp and yields the old one; an empty stamp differs from every
    // number, so a newly chosen setting counts as changed.
    m_settingChanged = std::exchange(m_settingStamp, stamp) != stamp;
    if (m_settingChanged) {
        const int64_t infoStamp = setting.EntryAt(SettingEntry::RequestInfo).GetChangeCounter();
        // Visibility is written again only when the RequestInfo part itself changed, not for every
        // other change in the setting.
        if (m_infoStamp != infoStamp) {
            UpdateInfoVisibility();
            m_infoStamp = infoStamp;
        }
    }
}

void CProcHead::UpdateInfoVisibility() const {
    for (const ComponentRef infoSwitch : m_setting.EntryAt(SettingEntry::RequestInfo).Children()) {
        // Switches and info entries are paired by position; a switch without a counterpart is
        // passed over.
        if (const ComponentRef info = m_firstInfo.EntryAt(infoSwitch.Position())) {
            info.SetVisible(infoSwitch.ReadBool());
        }
    }
}

void CProcHead::RestrictAcceptedFormats(std::span<const TBufferPixelFormat> supported) {
    // The remaining formats keep their order. An empty `supported` leaves none.
    std::erase_if(formats.accepted,
                  [supported](TBufferPixelFormat format) { return std::ranges::count(supported, format) == 0; });
}

bool CProcHead::AcceptsYUV422Packed() const {
    return std::ranges::count(formats.accepted, ibpfYUV422Packed) != 0;
}

void CProcHead::DumpToLogFile() const {
    constexpr int kReportedLine = 83;  // log readers match it
    const CImageLayout2D* layout = currentLayout;
    m_driver.Logger().logInfo(
        "%s(%d): id: %d, this: %p m_pImageLayout: %p, buffer of image layout: %p data pointer of that buffer: %p\n",
        "kq::CProcHead::DumpToLogFile", kReportedLine, id, static_cast<const void*>(this),
        static_cast<const void*>(layout), layout != nullptr ? static_cast<void*>(layout->GetBuffer()) : nullptr,
        layout != nullptr ? static_cast<void*>(layout->GetData()) : nullptr);
}

}  // namespace kq
