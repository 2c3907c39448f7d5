// CGigEFunc: opening and closing the camera, its loss and return, and its events.

#include "gige/GigEFunc.h"

#include <algorithm>
#include <array>
#include <bit>

#include "foundation/ScopeExit.h"
#include "genapi/EventAdapterGEV.h"
#include "genicam/GenICamHelpers.h"
#include "gev/Bootstrap.h"
#include "gev/Gvcp.h"
#include "gige/Failures.h"
#include "os/ByteCursor.h"

namespace kq {
namespace {

constexpr const char* kConstructor = "kq::CGigEFunc::CGigEFunc";

/// 0 after a logged failure.
template <typename Value>
Value QueryDevice(const GigEDevice& device, GenTL::DEVICE_INFO_CMD command, const char* arguments) {
    // Stays 0 if the producer writes nothing, and callers rely on that: 0 is not the read-only
    // status, and as a tick frequency it counts as unknown.
    Value value = 0;
    // Tells the producer how much room there is, so Value must be as wide as the command's answer:
    // int32_t for the access status, uint64_t for the tick frequency.
    size_t size = sizeof value;
    GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
    CheckGenTLCall(device.Logger(), kConstructor,
                   Producer().pDevGetInfo_(device.GetDeviceHandle(), command, &type, &value, &size), "pDevGetInfo_",
                   arguments);
    return value;
}

/// How the camera says that it keeps its registers: the endianness bit of its device mode. Nothing after a logged
/// failure, and the description's ports are then taken as they stand.
std::optional<std::endian> ReadDeviceByteOrder(GenApi::IPort& port, const LogMsgWriter& logger) {
    std::array<uint8_t, gev::kWordSize> word{};
    try {
        port.Read(word.data(), gev::Bootstrap::DeviceMode, std::ssize(word));
    } catch (const Ekq& e) {
        logger.logWarning("%s: WARNING: Could not read the device mode: %s(%d).\n", kConstructor, e.what(), e.Code());
        return std::nullopt;
    }
    // The bytes are joined in wire order, whatever the host's own order, so that the mask meets
    // the right bit.
    const uint64_t mode = os::ByteReader(word, gev::kWireOrder).Unsigned(word.size());
    return (mode & gev::DeviceModeBit::BigEndian) != 0 ? std::endian::big : std::endian::little;
}

}  // namespace

// Opening happens while the members are initialised, since the port needs a handle and that is
// null while the camera is closed. The exception carries the access that was asked for.
CGigEFunc::OpenCamera::OpenCamera(GigEDevice& camera) : device(camera) {
    if (!device.Reopen()) {
        throw EAccessDenied(device.Entry(GigEDeviceEntry::DesiredAccess).ReadAsString());
    }
}

// The node map must exist before the features are bound, and both before the threads start. The
// error listener is enabled last, because a return of the camera makes OnDeviceStarted() use all
// of them.
CGigEFunc::CGigEFunc(CDriver& driver)
    : CGigEFuncBase(driver),
      m_camera(static_cast<GigEDevice&>(driver.Device())),
      m_port(Device().GetPortHandle()),
      m_errorListener(Device()) {
    try {
        BuildNodeMap();
        BindFeatures();
        m_propertyChangedMethod =
            Adapter().RegisterPropertyChangedStub(driver.Templates().callbacks, "GenICamPropertyChangedStub@ii");
    } catch (const Ekq&) {
        LogCurrentFailure(Logger(), kConstructor);
        throw;
    } catch (...) {
        RethrowAsDriverError(Logger(), kConstructor);
    }
    m_ticksPerMicrosecond = QueryTicksPerMicrosecond();
    StartEventListener();
    EnableErrorListener(true);
}

/// The threads still run here when the constructor of a derived class has thrown.
CGigEFunc::~CGigEFunc() {
    StopThreads();
}

void CGigEFunc::BuildNodeMap() {
    std::string description;
    if (!Device().GetSelectedDeviceDescription(description)) {
        throw EInternalError("Failed to read description data from device");
    }
    const auto status = QueryDevice<int32_t>(
        Device(), GenTL::DEVICE_INFO_ACCESS_STATUS,
        "( m_pDeviceRedHERON->GetDeviceHandle(), GenICam::Client::DEVICE_INFO_ACCESS_STATUS, &type, &status, &size )");
    // Everything but a read-only status gives a writable port, including the 0 of a failed query.
    // CreateStreams() later consults this mode.
    m_port.SetAccessMode(status == GenTL::DEVICE_ACCESS_STATUS_READONLY ? GenApi::RO : GenApi::RW);
    m_pAdapter =
        std::make_unique<GenICamAdapterGEVDevice>(description, Logger(), m_port, ReadDeviceByteOrder(m_port, Logger()));
}

// Any fault among the mandatory features ends the opening. Past the check acquisitionMode is known
// to exist, so it can be used without a test, while the multi-frame entry and the frame count may
// be empty.
void CGigEFunc::BindFeatures() {
    if (!m_standardFeatures.Bind(NodeMap())) {
        const std::string faults = m_standardFeatures.DescribeFaults();
        Logger().logError("%s: ERROR: %s\n", kConstructor, faults.c_str());
        throw EInternalError(faults);
    }
    m_chunkFeatures.Bind(NodeMap());
    m_pMultiFrame = m_standardFeatures.acquisitionMode->GetEntryByName("MultiFrame");
    m_pAcquisitionFrameCount = GetNodeIfImplemented(NodeMap(), "AcquisitionFrameCount");
}

double CGigEFunc::QueryTicksPerMicrosecond() const {
    constexpr const char* kMightBeWrong = "Calculated frame rate and timestamps in us might not be correct";
    try {
        return AskTicksPerMicrosecond();
    } catch (const Ekq& exception) {
        Logger().logError("%s: ERROR: %s(%d). %s\n", kConstructor, exception.what(), exception.Code(), kMightBeWrong);
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kConstructor, Logger());
        Logger().logError("%s: %s\n", kConstructor, kMightBeWrong);
    }
    return 1.0;  // a camera without a known clock must not keep the driver from opening it
}

// A clock of 125000000 Hz gives 125 ticks per microsecond. A frequency of 0 falls through to the
// warning and 1.0, so the result is never 0 and timestamps can be divided by it.
double CGigEFunc::AskTicksPerMicrosecond() const {
    constexpr double kMicrosecondsPerSecond = 1e6;
    if (Producer().HasExtensions()) {
        if (const auto frequency = QueryDevice<uint64_t>(
                Device(), GenTL::DEVICE_INFO_TIMESTAMP_TICK_FREQUENCY,
                "( m_pDeviceRedHERON->GetDeviceHandle(), "
                "GenICam::Client::DEVICE_INFO_TIMESTAMP_TICK_FREQUENCY, &type, &value, &size )")) {
            return static_cast<double>(frequency) / kMicrosecondsPerSecond;
        }
    }
    Logger().logWarning(
        "%s: WARNING: Could not obtain correct timestamp frequency value. Calculated frame rate and timestamps in us "
        "might not be correct.\n",
        kConstructor);
    return 1.0;
}

// Called at the end of a derived constructor. The streams come first, and their node maps need no
// invalidation as they are new.
void CGigEFunc::StartPostProcessThread() {
    CreateStreams(false);
    m_postProcessThread.SetPriority(ThreadPriority::Highest);
    if (!m_postProcessThread.Begin("kqPostProcess", [this] { ThreadPostProcessBuffer(); })) {
        throw EInternalError("Could not start the post-processing thread");
    }
}

void CGigEFunc::CreateStreams(bool invalidateNodeMaps) {
    const GenTL::DEV_HANDLE hDev = Device().GetDeviceHandle();
    uint32_t count = 0;
    CheckGenTLCall(Logger(), "kq::CGigEFunc::CreateStreams", Producer().pDevGetNumDataStreams_(hDev, &count),
                   "pDevGetNumDataStreams_", "( m_pDeviceRedHERON->GetDeviceHandle(), &streamCount )");
    // Negotiation is left off on a read-only port, whatever the property says.
    const bool autoNegotiate =
        Device().Entry(GigEDeviceEntry::AutoNegotiatePacketSize).ReadBool() && m_port.GetAccessMode() == GenApi::RW;

    const CLockScope lock(m_lock);
    size_t alignment = 0;
    for (uint32_t index = 0; index < count; ++index) {
        // A stream's object is created once and then reused: when the camera returns, the same
        // index is opened again with the new device handle. Buffers it delivers go through
        // EnqueueDeliveredBuffer() to the post-processing thread.
        if (index == m_streams.size()) {
            m_streams.push_back(std::make_unique<StreamChannelData>(
                Logger(), index,
                [this](Request& request, GenTL::DS_HANDLE hStream) { EnqueueDeliveredBuffer(request, hStream); }));
        }
        StreamChannelData& stream = *m_streams[index];
        stream.Create(autoNegotiate, hDev);
        if (invalidateNodeMaps) {
            stream.InvalidateStreamNodes();
        }
        alignment = std::max(alignment, stream.BufferAlignment());
    }
    // Rounds the largest demand up to a power of two, so 100 becomes 128 and 4096 stays. Zero is
    // kept apart because bit_ceil(0) is 1, which would turn "no demand" into a demand.
    alignment = alignment != 0 ? std::bit_ceil(alignment) : 0;
    Driver().SetBufferAlignment(BufferKind::Heap, alignment);
    Driver().Lists().info.ChildAt(InfoEntry::CaptureBufferAlignment).WriteInt(alignment);
}

int CGigEFunc::DeviceControl(const DeviceControlRequest& control) {
    switch (control.code) {
    case DeviceControlCode::Start:
        OnDeviceStarted();
        return errNone;
    case DeviceControlCode::Stop:
        OnDeviceStopped();
        if (control.stopErrorListener) {
            EnableErrorListener(false);
        }
        return errNone;
    case DeviceControlCode::Flush:
        WakeUpWaitingThreads();
        // Where the user controls start and stop, a flush must not end the acquisition, so only
        // the buffers are taken back.
        if (m_userControlledStartStop) {
            TakeBuffersBack();
        } else {
            StopAcquisition(StopCause::Reset);
        }
        return errNone;
    }
    Logger().logError("%s: Unsupported device control: %d.\n", "kq::CGigEFunc::DeviceControl",
                      static_cast<int>(control.code));
    return errGeneral;
}

/// Until the streams are open, requests fail at once instead of waiting for the camera's features to be read again.
void CGigEFunc::OnDeviceStarted() {
    // Start, stop and the final teardown exclude each other through this lock, since each of them
    // replaces or closes the event listener and the streams.
    const std::lock_guard oneAtATime(m_presenceLock);
    bool succeeded = false;
    // Runs on every way out, so the listener learns of a failure too: succeeded is still false
    // when a step throws. As it is declared after the lock, it runs before the lock is released.
    const ScopeExit listen([&] { m_errorListener.OnDeviceStarted(succeeded); });
    CloseChannels();  // the stop is missed when the camera goes while the driver is being set up
    // The new handle must be in place before the nodes are invalidated, or the next read would go
    // to the camera's old port. The invalidation drops values cached before the camera went away.
    m_port.SetHandle(Device().GetPortHandle());
    NodeMap().InvalidateNodes();
    InvalidateCustomNodeMaps();
    ReleaseTLParams("kq::CGigEFunc::DeviceControl");  // the camera was gone when the stop tried
    // CloseChannels() has switched the polling thread off, so the polling parameters are applied
    // anew.
    OnFeaturePollingParamsChanged();
    StartEventListener();
    ResetRequestData();
    CreateStreams(true);
    succeeded = true;
}

// The streams are destroyed here under the same lock as the stop, and CloseChannels() destroys
// them again, so Destroy() must bear a second call. Waiting threads are woken only after m_lock is
// released, as they may need it to go on.
void CGigEFunc::OnDeviceStopped() {
    const std::lock_guard oneAtATime(m_presenceLock);
    {
        const CLockScope lock(m_lock);  // no request slips in between
        StopAcquisition(StopCause::Close);
        for (const auto& stream : m_streams) {
            stream->Destroy();
        }
    }
    WakeUpWaitingThreads();
    CloseChannels();
}

/// Lets go of everything that depends on the device's present handle. With m_presenceLock held.
void CGigEFunc::CloseChannels() {
    {
        const CLockScope lock(m_lock);
        for (const auto& stream : m_streams) {
            stream->Destroy();
        }
        // Only the driver's own mark is cleared; the camera is not told, for it may be gone.
        m_acquisitionRunning = false;
    }
    // The order matters. The stop is requested before Kill() ends the wait, or the thread would
    // just wait again; End() must come before the reset, because the thread uses m_deviceEvent
    // until it is over. No m_lock is held meanwhile, so an event callback that takes it can
    // finish.
    m_eventListener.RequestStop();
    if (m_deviceEvent) {
        m_deviceEvent->Kill();
    }
    m_eventListener.End();
    m_deviceEvent.reset();
    Adapter().EnablePollingThread(false, 0);
}

// Only makes blocked work give way; the teardown itself is left to Cleanup().
void CGigEFunc::OnClosing() {
    Adapter().StopWalks();
    WakeQueuedBufferWaiters();
}

// Destructors of derived classes call this themselves, because their overrides no longer exist
// once the base destructor runs, and stopping the acquisition may need them.
void CGigEFunc::Cleanup() {
    EnableErrorListener(false);  // first, or it could take the camera into service again
    StopAcquisition(StopCause::Close);
    StopThreads();
}

// Runs twice in a normal teardown, from Cleanup() and from the destructor, so each step must bear
// repetition. Terminating the queue wakes the post-processing thread, which could otherwise wait
// there for a request while End() waits for it.
void CGigEFunc::StopThreads() {
    EnableErrorListener(false);
    m_postProcessThread.RequestStop();
    m_deliveredRequests.Terminate();
    m_postProcessThread.End();
    // Taken only after the error listener has been disabled. The listener can itself be inside
    // OnDeviceStarted() with this lock held, and waiting for it under the lock would be a
    // deadlock.
    const std::lock_guard oneAtATime(m_presenceLock);
    CloseChannels();
    // The exchange leaves 0 behind, so the second run does not deregister the callback again.
    if (const GenApi::CallbackHandleType callback = std::exchange(m_pixelFormatCallback, 0)) {
        GenICamAdapter::DeregisterNodeCallback(m_standardFeatures.pixelFormat, callback);
    }
}

// Needs the device's present handle, so it is called anew after each return of the camera. If the
// event cannot be registered, no thread starts and the camera works without events;
// CloseChannels() clears the object either way.
void CGigEFunc::StartEventListener() {
    m_deviceEvent.emplace(Device().GetDeviceHandle(), GenTL::EVENT_FEATURE_DEVEVENT, gev::kLargestControlPacket,
                          Logger());
    if (m_deviceEvent->IsRegistered()) {
        m_eventListener.Begin("kqEvents", [this] { ThreadEventListener(); });
    }
}

void CGigEFunc::ThreadEventListener() {
    GenApi::CEventAdapterGEV events(&NodeMap());
    // The failure is caught inside the loop, so one bad message does not end the listener. Wait()
    // also returns without data, as after Kill(), and the loop then looks at the stop request
    // again. Node callbacks that a message sets off run on this thread.
    while (m_eventListener.IsRunning()) {
        try {
            if (m_deviceEvent->Wait()) {
                events.DeliverMessage(m_deviceEvent->Data().data(), m_deviceEvent->Data().size());
            }
        } catch (...) {
            LogCurrentFailure(Logger(), "kq::CGigEFunc::ThreadEventListener");
        }
    }
}

}  // namespace kq
