// CDriver: construction, the processing chain and teardown.

#include "driver/Driver.h"

#include "chain/BufferFunc.h"
#include "chain/DeviceFuncObj.h"
#include "driver/device/DeviceBase.h"
#include "foundation/DynamicLibrary.h"

namespace kq {
namespace {

// Builds the property tree of one opened device, links its processing chain and takes both down
// again. The constructor makes the lists and templates that need no chain; the derived class then
// calls CreateProcessingChain() and the other protected steps. Clients reach the object through
// the entries of "Methods", while change handlers lie in the invisible list. Shutdown() stops new
// work, ends the worker and waits for calls in flight, and only then does CDriverCleanup() destroy
// elements, requests and lists. A failed constructor and the destructor share that cleanup.
constexpr uint32_t kResultList = ComponentFlag::Readable | ComponentFlag::NotStored;
constexpr uint32_t kReadOnly = ComponentFlag::ReadOnlyFixed;

/// DriverClose() finds the driver object through this method.
intptr_t DriverGetInstance(ComponentHandle, void*, const ParameterCell* context, size_t count, ParameterCell*, size_t) {
    // The context is the pointer cell that CreateMethods() binds to the method. The address
    // travels as the method's integer result, which therefore has to be as wide as a pointer.
    return reinterpret_cast<intptr_t>(ContextObject<CDriver>(context, count));
}

}  // namespace

// The order of the steps matters: the root lists come first because the others add to them, and
// "Callbacks" comes before the AOI template, which registers its handler there.
CDriver::CDriver(DeviceBase& device) : CBufferInstaller(device.Logger()), m_device(device) {
    m_worker.SetPriority(ThreadPriority::Highest);  // until system settings are applied, which may precede its start
    try {
        CreateRootLists();
        CreateInfoList();
        m_templates.callbacks = AddList(
            m_invisible,
            {.name = "Callbacks",
             .doc = "This list is meant as a container for the various callback handlers registered by the driver",
             .caption = "Store callback handler here! "});
        CreateAoiTemplate();
        CreateRequestControlTemplate();
        CreateSystemTemplate();
        CreateSettingTemplates();
        CreateMethods();
        CreateStatistics();
        // Set before the call, so that the cleanup takes the open state back even if
        // SetOpenState() throws halfway. A failure in an earlier step leaves it false, and the
        // device's state is not touched.
        m_markedDeviceOpen = true;
        m_device.SetOpenState(true, true);
    } catch (...) {
        const Ekq exception = CurrentException();
        Logger().logError("%s: Exception while setting up the driver instance: %s(%d).\n", "kq::CDriver::CDriver",
                          exception.what(), exception.Code());
        // The destructor does not run for an object whose constructor throws, so the cleanup has
        // to be called here. The bare throw then passes on the original exception, not the
        // converted one that was logged.
        CDriverCleanup();
        throw;
    }
}

CDriver::~CDriver() {
    // If the derived destructor has called Shutdown() already, the call in here returns at once.
    // If the derived constructor threw, its destructor never ran, and this may be the first call.
    CDriverCleanup();
}

// Makes two top-level lists, both owned by this object: for a device list named "Cam1" they are
// "Cam1", which clients see, and "Cam1Invisible", which holds templates and handlers.
void CDriver::CreateRootLists() {
    const std::string name = m_device.List().GetName();
    const std::string caption = m_device.Entry(DeviceEntry::Family).ReadString() + " data";
    m_root = OwnedList(AddList(ComponentRef::TopLevel(), {.name = name, .position = InsertPosition::FirstFree}));
    m_lists.driverData =
        AddList(m_root, {.name = "DriverData", .position = InsertPosition::FirstFree, .caption = caption})
            .SetText31(caption);
    m_invisible =
        OwnedList(AddList(ComponentRef::TopLevel(), {.name = name + "Invisible",
                                                     .position = InsertPosition::FirstFree,
                                                     .flags = ComponentFlag::ReadWrite | ComponentFlag::NotStored}));
    // Only a reference; m_invisible stays the owner and deletes the list in the cleanup.
    m_templates.list = m_invisible;
}

void CDriver::CreateInfoList() {
    const ComponentRef info = m_lists.info =
        AddList(m_lists.driverData,
                {.name = "Info",
                 .position = DriverDataEntry::Info,
                 .flags = kResultList,
                 .doc = "Features in this list will provide various driver and device related information"});
    AddString(info, {.name = "DriverVersion",
                     .position = InfoEntry::DriverVersion,
                     .flags = kReadOnly,
                     .value = GetLibraryVersionString(m_device.Entry(DeviceEntry::DriverLib).ReadString()),
                     .doc = "The device driver version used by this device"});
    // The preprocessor fills in the day on which this source file was compiled, so a build that
    // recompiles only other files leaves the date as it was.
    AddString(info, {.name = "DriverDate",
                     .position = InfoEntry::DriverDate,
                     .flags = kReadOnly,
                     .value = __DATE__,
                     .doc = "The date the device driver has been compiled"});
    AddString(info, {.name = "DeviceDriverVersion",
                     .position = InfoEntry::DeviceDriverVersion,
                     .flags = kReadOnly,
                     .value = GetLibraryVersionString(m_device.GetFamilyName()),
                     .doc = "The version number of the device driver"});
    AddEnum(info, {.name = "State",
                   .position = InfoEntry::State,
                   .flags = kReadOnly,
                   .choices = kDeviceStates,
                   .value = DeviceState::Absent,
                   .doc = "The current state of this device"});
    AddString(info, {.name = "LoadedSettings",
                     .position = InfoEntry::LoadedSettings,
                     .flags = kReadOnly,
                     .visibility = Visibility::Expert,
                     .doc = "The name of the setting currently loaded"});
    AddString(info, {.name = "LogFile",
                     .position = InfoEntry::LogFile,
                     .flags = kReadOnly,
                     .value = Logger().getLogFileName(),
                     .doc = "The name of the log-file used by this device"});
    AddInt(info, {.name = "CaptureBufferAlignment",
                  .position = InfoEntry::CaptureBufferAlignment,
                  .flags = kReadOnly,
                  .value = 1,
                  .visibility = Visibility::Expert,
                  .doc = "The capture buffer alignment (in bytes) this device needs"});

    // The template has to exist before the next statement, which makes the current layout from it.
    m_templates.imageBuffer = CImageBuffer::CreateTemplate(m_invisible);
    m_pCurrentLayout = std::make_unique<CImageBuffer>(m_templates.imageBuffer, info, "CurrentImageLayout", Logger(),
                                                      InfoEntry::CurrentImageLayout);
    m_pCurrentLayout->SetListFlags();
}

void CDriver::CreateAoiTemplate() {
    m_templates.aoi = AddList(
        m_invisible, {.name = "Aoi", .doc = "This list contains features to describe an Area Of Interest(AOI)"});
    // The entries are added without a position, while DriverAOIPropChanged() reads them by
    // AoiEntry, so this order has to agree with that enumeration.
    for (const char* name : {"X", "Y", "W", "H"}) {
        AddInt(m_templates.aoi, {.name = name, .value = 0});
    }
    m_templates.aoi.AttachCallback(
        AddMethod<&CDriver::DriverAOIPropChanged>(m_templates.callbacks, *this, {"DriverAOIPropChangedStub@ii"}));
}

// Writes a one-line summary of the area to its list: X=16, Y=8, W=640, H=480 gives "X:16 Y:8 W:640
// H:480". All four values are read before the text is set, so a failed read leaves the old text.
// Exceptions end here and become the handler's result code.
int CDriver::DriverAOIPropChanged(ComponentRef aoi) const try {
    const auto read = [aoi](AoiEntry entry) { return aoi.ChildAt(entry).ReadInt(); };
    aoi.SetText25(FormatString("X:%d Y:%d W:%d H:%d", read(AoiEntry::X), read(AoiEntry::Y), read(AoiEntry::W),
                               read(AoiEntry::H)));
    return errNone;
} catch (const Ekq& exception) {
    Logger().logWarning("%s: Exception %s(%d)\n", "kq::CDriver::DriverAOIPropChanged", exception.what(),
                        exception.Code());
    return exception.Code();
}

void CDriver::CreateMethods() {
    using Entry = MethodEntry;
    const ComponentRef list = m_lists.methods =
        AddList(m_lists.driverData, {.name = "Methods", .position = DriverDataEntry::Methods, .flags = kResultList});
    AddMethod<&CDriver::OnCreateRequestControl>(list, *this, {"CreateRequestControl@iss", Entry::CreateRequestControl});
    AddMethod<&CDriver::OnCreateSetting>(list, *this, {"CreateSetting@iss", Entry::CreateSetting});
    // Registered directly, not through AddMethod, because DriverGetInstance() is a free function:
    // it learns the object only from the pointer cell given here.
    list.CreateMethod("GetInstance@p", DriverGetInstance, {{PointerCell(this)}}, ComponentFlag::Readable,
                      Entry::GetInstance);
    AddMethod<&CDriver::ImageRequestConfigure>(list, *this, {"ImageRequestConfigure@ii", Entry::ImageRequestConfigure});
    AddMethod<&CDriver::ImageRequestReset>(list, *this, {"ImageRequestReset@iii", Entry::ImageRequestReset});
    AddMethod<&CDriver::ImageRequestSingle>(list, *this, {"ImageRequestSingle@ii", Entry::ImageRequestSingle});
    AddMethod<&CDriver::ImageRequestUnlock>(list, *this, {"ImageRequestUnlock@ii", Entry::ImageRequestUnlock});
    AddMethod<&CDriver::ImageRequestWaitFor>(list, *this, {"ImageRequestWaitFor@iii", Entry::ImageRequestWaitFor});
    AddMethod<&CDriver::LoadDocFile>(list, *this, {"LoadDocFile@is", Entry::LoadDocFile});
    AddMethod<&CDriver::OnLoadSettings>(list, *this, {"LoadSettings@isii", Entry::LoadSettings});
    AddMethod<&CDriver::LoadSettingsFromDefault>(list, *this,
                                                 {"LoadSettingsFromDefault@i", Entry::LoadSettingsFromDefault});
    AddMethod<&CDriver::SaveDocFile>(list, *this, {"SaveDocFile@is", Entry::SaveDocFile});
    AddMethod<&CDriver::OnSaveSettings>(list, *this, {"SaveSettings@isii", Entry::SaveSettings});
    AddMethod<&CDriver::SaveSettingsToDefault>(list, *this, {"SaveSettingsToDefault@i", Entry::SaveSettingsToDefault});
    AddMethod<&CDriver::SaveSystemToDefault>(list, *this, {"SaveSystemToDefault@i", Entry::SaveSystemToDefault});
}

// Needs the list from CreateMethods(). It is a step of its own, so the two methods are missing
// until the derived class calls it.
void CDriver::RegisterAcquisitionMethods() {
    AddMethod<&CDriver::AcquisitionStart>(m_lists.methods, *this,
                                          {"AcquisitionStart@i", MethodEntry::AcquisitionStart});
    AddMethod<&CDriver::AcquisitionStop>(m_lists.methods, *this, {"AcquisitionStop@i", MethodEntry::AcquisitionStop});
}

void CDriver::CreateProcessingChain(std::unique_ptr<CDeviceFuncObj> deviceElement,
                                    const std::function<void(CDriver&)>& insertSteps) {
    // Taken before the move below. The raw pointers stay valid, since moving a unique_ptr leaves
    // the element where it is.
    m_pTail = m_pDeviceElement = deviceElement.get();
    m_chain.emplace(PipelineId::Device, std::move(deviceElement));
    AddList(
        m_templates.setting,
        {.name = "ImageProcessing",
         .position = SettingEntry::ImageProcessing,
         .doc = "This list contains various image processing related features. Most of these will introduce additional "
                "CPU load. The order of the features in this list represents the order of the processing pipeline, "
                "thus e.g. mirror operations will be applied AFTER the flat field correction"});
    AddList(m_templates.setting, {.name = "ImageDestination",
                                  .position = SettingEntry::ImageDestination,
                                  .doc = "This list contains features to modify the size and format of the captured "
                                         "image before it is passed to an application"});
    // The final element goes in first, so that each step linked behind an earlier element lands
    // before it. Device-Final becomes Device-Mirror-Final when Mirror is put behind Device;
    // putting LookupTable behind Device next gives Device-LookupTable-Mirror-Final.
    InsertCustomFuncObject(std::make_unique<CBufferFunc>(*this), PipelineId::Device, PipelineId::Final);
    insertSteps(*this);
}

// A null element, an unknown predecessor or an id already in use is logged and leaves the chain as
// it was; a refused element is destroyed on return. The predecessor must therefore be inserted
// before its successor.
void CDriver::InsertCustomFuncObject(std::unique_ptr<CFuncObj> element, PipelineId predecessor, PipelineId id) {
    constexpr const char* kFunction = "kq::CDriver::InsertCustomFuncObject";
    const auto previous = m_chain.find(predecessor);
    if (!element) {
        Logger().logError("%s: Invalid custom filter pointer detected!\n", kFunction);
    } else if (previous == m_chain.end() || m_chain.contains(id)) {
        Logger().logError("%s: Invalid insertion position(%d) for custom filter detected!\n", kFunction,
                          static_cast<int>(predecessor));
    } else {
        // Inserting into a std::map keeps its iterators valid, so `previous` can still be used
        // after the emplace.
        m_chain.emplace(id, std::move(element)).first->second->LinkBehind(*previous->second);
        CheckChain();
    }
}

// Compares the links with the map. With three elements, a walk Device-Mirror-Final counts 3 and
// makes Final the tail. If Final pointed back to Device instead of Mirror, the walk would stop at
// 2, the links would be dumped, and the tail would keep its former value.
void CDriver::CheckChain() {
    constexpr const char* kFunction = "kq::CDriver::InsertCustomFuncObject";
    if (m_pDeviceElement->Previous() != nullptr) {
        Logger().logError("%s: Internal error: A device function object should NEVER have a predecessor!\n", kFunction);
        return;
    }
    CFuncObj* last = m_pDeviceElement;
    size_t count = 1;
    // Testing the back link also ends the walk on a cycle: an element has one predecessor and the
    // device element has none, so no element is visited twice.
    while (last->Next() != nullptr && last->Next()->Previous() == last) {
        last = last->Next();
        ++count;
    }
    // The count catches an element that is in the map but that the links do not reach.
    if (last->Next() == nullptr && count == m_chain.size()) {
        m_pTail = last;
        return;
    }
    Logger().logError("%s: List of function objects has been corrupted! Dump:\n", kFunction);
    for (const auto& [id, element] : m_chain) {
        Logger().logError("%s: %d: %p %p %p\n", kFunction, static_cast<int>(id),
                          static_cast<const void*>(element->Previous()), static_cast<const void*>(element.get()),
                          static_cast<const void*>(element->Next()));
    }
}

// An exception from one element ends the loop, so those with higher ids are not loaded.
void CDriver::LoadDeviceSpecificDataAll() {
    for (const auto& [id, element] : m_chain) {
        element->LoadDeviceSpecificData();
    }
}

int CDriver::SendDeviceControl(const DeviceControlRequest& control) const {
    // Null before CreateProcessingChain() and again after the cleanup; the caller then gets an
    // error code instead of an exception.
    if (m_pDeviceElement == nullptr) {
        Logger().logError("%s: ERROR!!! Invalid CDeviceFuncObj pointer.\n", "kq::CDriver::SendDeviceControl");
        return errInternalError;
    }
    return m_pDeviceElement->DeviceControl(control);
}

void CDriver::UpdateInfoFlags() const {
    constexpr int kColorProcessing = 7;  // in "ImageProcessing"
    const ComponentRef processing = m_templates.setting.ChildAt(SettingEntry::ImageProcessing);
    // A chain without "ImageProcessing", or without an entry at that position, is normal: nothing
    // happens then.
    if (const ComponentRef feature = processing ? processing.ChildAt(kColorProcessing) : ComponentRef()) {
        // No scope object: of two that overlap on different threads, the later one would put the hold back for good.
        feature.Set(Attribute::HoldHandlers, IntCell(1)).Set(Attribute::HoldHandlers, IntCell(0));
    }
}

void CDriver::WatchSystemEntry(IntOrEnum position) const {
    // The lookup needs m_lists.system, so CreateLists() must have run.
    if (const ComponentRef entry = m_lists.system.ChildAt(position)) {
        entry.AttachCallback(m_systemSettingsHandler);
    }
}

// The steps build on no result of each other, but an exception in one skips the rest: if the
// request array cannot be updated, neither the priority nor the device's settings are applied. The
// exception becomes the result code.
int CDriver::UpdateSystemSettings() try {
    UpdateRequestArray();
    // Replaces the priority that the constructor set.
    m_worker.SetPriority(m_lists.system.ChildAt(SystemEntry::WorkerPriority).ReadEnum<ThreadPriority>());
    return UpdateDeviceSystemSettings();
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR!!! Failed to update system settings(%s/%d).\n", "kq::CDriver::UpdateSystemSettings",
                      exception.what(), exception.Code());
    return exception.Code();
}

void CDriver::Shutdown() {
    // The flag is set before any work, so a shutdown that threw is not repeated when
    // CDriverCleanup() calls again. It is a plain bool: two threads must not call this at the same
    // time.
    if (std::exchange(m_shutDown, true)) {
        return;
    }
    // What the close makes pointless stops first: no call of a method or a change handler begins any more, no request
    // is queued or waited for, the queued ones go back, and the worker releases the resets that wait for it.
    m_root.RefuseMethods();
    m_invisible.RefuseMethods();
    for (const auto& [id, element] : m_chain) {
        element->OnClosing();
    }
    m_requestQueue.Terminate();
    for (CQueue<int>& queue : m_resultQueues) {
        queue.Terminate();
    }
    // The queue is terminated already, so nothing is added behind this loop, and it ends once the
    // queue is empty.
    while (const auto request = m_requestQueue.TryPop()) {
        CancelRequest(**request);
    }
    m_worker.RequestStop();
    // Set after the stop request. The other way round, the worker could wake, find no reason to
    // stop and go back to sleep.
    m_wakeEvent.Set();
    m_worker.End();
    // Only after the worker has ended, because the worker takes its messages from this queue.
    m_controlQueue.Terminate();
    // Then only the calls in flight are waited for, each bounded by its own time-out.
    m_root.RetireMethods();
    // Has to follow the termination of the queues: a call still blocked in a wait for a request
    // would otherwise hold this up until its time-out.
    m_invisible.RetireMethods();
    std::exception_ptr firstFailure;
    for (const auto& [id, element] : m_chain) {
        try {
            // No method call is in flight any more, so none can meet a half-cleaned element. If
            // the second and the fourth element throw, all are still cleaned up, and the second's
            // exception is passed on.
            element->Cleanup();
        } catch (...) {
            firstFailure = firstFailure ? firstFailure : std::current_exception();
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

// Runs in the destructor and while a constructor's exception is being handled, so nothing may
// escape. Each step that may throw is caught by itself, and the ones after it still run.
void CDriver::CDriverCleanup() noexcept {
    const auto tolerantly = [this](const auto& step) {
        try {
            step();
        } catch (...) {
            const Ekq exception = CurrentException();
            Logger().logWarning("%s: Exception %s(%d).\n", "kq::CDriver::CDriverCleanup", exception.what(),
                                exception.Code());
        }
    };
    tolerantly([this] { Shutdown(); });
    // The map visits by id, and Device has the lowest. The entries stay in the map with null
    // pointers, so the chain must not be walked after this.
    for (auto& [id, element] : m_chain) {  // the device first: its streams point into the other memory
        element.reset();
    }
    m_pTail = m_pDeviceElement = nullptr;
    // These are raw pointers into m_requests, so they go before the objects that they point to.
    m_freeRequests.clear();
    m_requests.clear();
    m_invisible.Reset();
    m_root.Reset();
    if (m_markedDeviceOpen) {  // else it may be open for another driver object, which made this one fail
        // Comes last, so that the device is not marked closed while this object's lists and
        // elements still exist.
        tolerantly([this] { m_device.SetOpenState(false, true); });
    }
}

}  // namespace kq
