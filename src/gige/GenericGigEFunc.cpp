/*
 * Mirrors a camera's own features into the driver's lists and records with each request the values
 * the camera has. Execute() only queues a request; ReadRequestSettings() copies the camera's
 * present values into it, and takes nothing but the timeout from the request's own setting.
 * CGenericGigEFunc adds the lists of one layout: its constructor builds them first and starts the
 * post-processing thread last. The nodes held in m_features are optional, so the code that uses
 * them copes with their absence.
 */
#include "gige/GenericGigEFunc.h"

#include <algorithm>

#include "genicam/GenICamHelpers.h"
#include "gige/Failures.h"
#include "gige/GigEPixelFormats.h"

namespace kq {
namespace {

// GenApi's IsReadable() is false for an empty pointer too, so a camera without the feature yields
// 0 here instead of a null dereference.
template <typename NodePtr>
auto ValueOrZero(const NodePtr& pNode) {
    return GenApi::IsReadable(pNode) ? pNode->GetValue() : 0;
}

// Clamps to the range of int32_t before the cast, because casting a double that lies outside it is
// undefined. An exposure time of 3e9 becomes 2147483647, and 99.7 becomes 99, as the cast drops
// the fraction. A NaN fails the comparison and gives INT32_MIN.
template <typename Number>
int32_t Saturated(Number value) {
    return value > INT32_MIN ? static_cast<int32_t>(std::min<Number>(value, INT32_MAX)) : INT32_MIN;
}

}  // namespace

// The base constructor has built the node map by the time these nodes are looked up. They are
// looked up once and stay valid when the camera returns, since the map is then invalidated and not
// rebuilt.
CGenericGigEBaseFunc::CGenericGigEBaseFunc(CDriver& driver)
    : CGigEFunc(driver),
      m_features{.offsetX = GetNodeIfImplemented(NodeMap(), "OffsetX"),
                 .offsetY = GetNodeIfImplemented(NodeMap(), "OffsetY"),
                 .gain = GetNodeWithSuffix(NodeMap(), "Gain"),
                 .exposureTime = GetNodeWithSuffix(NodeMap(), "ExposureTime"),
                 .tlParamsLocked = GetNodeIfImplemented(NodeMap(), "TLParamsLocked")} {
    Adapter().RegisterFunction<&CGenericGigEBaseFunc::OnTriggerSoftware>("TriggerSoftware", *this);
}

// The list must be set before the timeout property is created, for that goes into FeaturesList().
// Its position depends on the layout, so it is kept for ReadRequestSettings(), which finds the
// property by it in each request's setting.
void CGenericGigEBaseFunc::CreateCameraList(size_t size, IntOrEnum timeoutPosition) {
    SetFeaturesList(
        AddList(Driver().Templates().setting, {.name = "Camera",
                                               .position = SettingEntry::Camera,
                                               .count = size,
                                               .doc = "This list contains features to control the device"}));
    m_timeoutPosition = CreateRequestTimeoutProperty(FeaturesList(), timeoutPosition).Position();
}

void CGenericGigEBaseFunc::RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable&) {
    Adapter().CreateChunkInfoFeatures(requestTemplate.ChildAt(RequestEntry::Info), RequestInfoEntry::ChunkData);
}

// Width, height and pixel format are read without a check for absence, since opening fails unless
// the standard features are bound and readable. The offsets, gain and exposure time are optional
// and become 0 when they cannot be read.
void CGenericGigEBaseFunc::ReadRequestSettings(CProcHead& request) {
    const GigEStandardFeatures& camera = StandardFeatures();
    SensorSettingsBlock& settings = DataOf(request).settings;
    settings.aoiX = Saturated(ValueOrZero(m_features.offsetX));
    settings.aoiY = Saturated(ValueOrZero(m_features.offsetY));
    settings.aoiWidth = Saturated(camera.width->GetValue());
    settings.aoiHeight = Saturated(camera.height->GetValue());
    const auto pixelFormat = static_cast<uint32_t>(camera.pixelFormat->GetIntValue());
    settings.pixelFormat = GigEPixelFormatToImageBufferPixelFormat(pixelFormat);
    settings.bayerParity = GetBayerParityFromGigEPixelFormat(pixelFormat);
    request.frame.gainDb = ValueOrZero(m_features.gain);
    request.frame.exposeTimeUs = Saturated(ValueOrZero(m_features.exposureTime));
    settings.imageRequestTimeout_ms =
        request.Setting().EntryAt(SettingEntry::Camera).ChildAt(m_timeoutPosition).ReadInt();
}

// Writes no setting to the camera. Failures can leave only as exceptions, as the return value is
// fixed.
int CGenericGigEBaseFunc::Execute(CProcHead& request) {
    QueueRequest(DataOf(request), request);
    return errNone;
}

// Waits first, as do AcquisitionStop() and OnTriggerSoftware(). WakeUpWaitingThreads() wakes these
// waiters, so that a flush or a stop of the device does not leave the calling thread blocked.
int CGenericGigEBaseFunc::AcquisitionStart() {
    WaitForQueuedBuffer();
    return StartAcquisition();
}

int CGenericGigEBaseFunc::AcquisitionStop() {
    WaitForQueuedBuffer();
    return StopAcquisition(StopCause::Program);
}

// Registered under "TriggerSoftware" in the constructor; the name of the called method serves as
// the name of the camera's command.
int CGenericGigEBaseFunc::OnTriggerSoftware(const MethodCall& call) {
    WaitForQueuedBuffer();
    return Adapter().ExecuteCommand(call.method);
}

// The caller's counter is reset even if nothing is stopped. With a limit of 2000 ms, a call with
// 2000 while buffers are pending sets it to 0, and the next attempt comes only after another full
// period. Where the user controls start and stop, the acquisition is never ended for idleness.
void CGenericGigEBaseFunc::CheckAcquisitionIdleTime(int64_t& idle_ms) {
    if (IsStartStopUserControlled()) {
        idle_ms = 0;
    } else if (idle_ms >= AcquisitionIdleTimeMax_ms()) {
        idle_ms = 0;
        const CLockScope lock(ObjectLock());  // a request that is queued meanwhile must not be flushed
        if (IsAcquisitionRunning() && !HasPendingBuffers()) {
            StopAcquisition(StopCause::Idle);
        }
    }
}

// The request count is made read-only for as long as the parameters are locked. The camera's node
// is written only if it is writable and its value differs, so locking twice writes 1 once, and a
// camera without the node sees no access.
void CGenericGigEBaseFunc::LockTLParams(bool lock) {
    Driver().Templates().system.ChildAt(SystemEntry::RequestCount).SetWritable(!lock);
    const GenApi::CIntegerPtr& pLocked = m_features.tlParamsLocked;
    if (pLocked && pLocked->GetAccessMode() == GenApi::RW && pLocked->GetValue() != int64_t{lock}) {
        pLocked->SetValue(lock);
    }
}

bool CGenericGigEBaseFunc::IsTLParamsLocked() {
    return ValueOrZero(m_features.tlParamsLocked) != 0;
}

// An exception here skips this class's destructor, and the base destructor then stops the threads.
// The post-processing thread starts last, so it finds the lists complete.
CGenericGigEFunc::CGenericGigEFunc(CDriver& driver) : CGenericGigEBaseFunc(driver) {
    constexpr const char* kFunction = "kq::CGenericGigEFunc::CGenericGigEFunc";
    constexpr size_t kCameraListSize = 13;
    Logger().logWarning(
        "%s: The interface layout 'Generic' has been declared deprecated. Please think about porting an application "
        "using it to the interface layout 'GenICam' instead.\n",
        kFunction);
    try {
        CreateCameraList(kCameraListSize, InsertPosition::Append);
        CreateCustomInfoElements();
        CreateIOSubSystem();
        StartPostProcessThread();
    } catch (...) {
        RethrowAsDriverError(Logger(), kFunction);
    }
}

// The result can be empty, as the callers' tests show, so check it before using the list.
ComponentRef CGenericGigEFunc::MirrorCategory(ComponentRef parent, CategoryID id, const char* name,
                                              IntOrEnum position) {
    return Adapter().CreateListFromCategoryID(
        parent, id, {.changedMethod = PropertyChangedMethod(), .name = name, .position = position});
}

void CGenericGigEFunc::CreateCustomInfoElements() try {
    SetInfoList(MirrorCategory(Driver().Lists().info, CategoryID::DeviceControl, "", kCameraInfoPosition));
} catch (const Ekq&) {
    LogCurrentFailure(Logger(), "kq::CGenericGigEFunc::CreateCustomInfoElements", kExceptionOccurred);
    throw;
}

// Unlike its neighbours, this one logs a driver error and goes on, so the camera opens even
// without its digital I/O list. Other exception types still reach the constructor and end the
// opening.
void CGenericGigEFunc::CreateIOSubSystem() try {
    if (const ComponentRef list = MirrorCategory(Driver().Lists().driverData, CategoryID::DigitalIOControl,
                                                 "IOSubSystem", DriverDataEntry::IOSubSystem)) {
        list.SetDisplayName("Digital I/O").SetDocString("Digital I/O related features");
    }
} catch (const Ekq&) {
    LogCurrentFailure(Logger(), "kq::CGenericGigEFunc::CreateIOSubSystem", kExceptionOccurred);
}

void CGenericGigEFunc::CreateCustomSystemElements() try {
    constexpr int kFileAccessPosition = 12;
    CGigEFunc::CreateCustomSystemElements();
    CreateGenTLSystemList();
    const ComponentRef system = Driver().Lists().system;
    // A braced list is evaluated from left to right, so the transport layer's list is created
    // before the one for file access. Both are flagged as not stored; an empty one is skipped.
    for (const ComponentRef list :
         {MirrorCategory(system, CategoryID::TransportLayerControl, "TransportLayer", GigESystemEntry::TransportLayer),
          MirrorCategory(system, CategoryID::FileAccessControl, "", kFileAccessPosition)}) {
        if (list) {
            list.ChangeFlags(true, ComponentFlag::NotStored);
        }
    }
} catch (const Ekq&) {
    LogCurrentFailure(Logger(), "kq::CGenericGigEFunc::CreateCustomSystemElements", kExceptionOccurred);
    throw;
}

// Leaves out what has its place in other lists: the chunk features belong to a request's
// information, and the four categories are mirrored into the information, I/O and system lists.
// Without this set they would appear a second time under "Camera".
void CGenericGigEFunc::CreateCustomSettingElements(ComponentRef cameraList) {
    FeatureNameSet elsewhere = Adapter().GetChunkInfoFeatures();
    elsewhere.insert({"DeviceControl", "DigitalIOControl", "FileAccessControl", "TransportLayerControl"});
    Adapter().CreateListsFromRootCategory(cameraList, PropertyChangedMethod(), SelectorRepresentation::Normal,
                                          elsewhere);
}

void CGenericGigEFunc::AddCodeGenerationLists(CodeGenerationContext& context) {
    const DriverLists& lists = Driver().Lists();
    // Code is generated for each child of "Camera" instead of the list as a whole. The I/O list
    // lies outside the settings and so needs a locator type of its own.
    for (const ComponentRef entry : lists.baseSetting.ChildAt(SettingEntry::Camera).Children()) {
        context.GenerateListCode(entry, LocatorType::dltSetting);
    }
    context.GenerateListCode(lists.driverData.ChildAt(DriverDataEntry::IOSubSystem), LocatorType::dltIOSubSystem);
}

}  // namespace kq
