// RedHERONEnumerator: the producer, the library-wide features and the interfaces.

#include "devices/RedHERONEnumerator.h"

#include "devices/DeviceRedHERON.h"
#include "devices/RedHERON.h"
#include "foundation/Globals.h"
#include "foundation/ScopeExit.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/GenTLNames.h"

namespace kq {
namespace {

// The values are positions inside the "GenTL" list: System is 0, Interfaces is 1.
enum class GenTLEntry { System, Interfaces };

constexpr const char* kUpdateInterfaceList = "kq::RedHERONEnumerator::UpdateInterfaceList";

// Counts the leases of the current thread alone, so that IsHeldByThisThread needs no lock.
thread_local int t_leasesHeld = 0;
/// While a pass refreshes the interfaces, on the host's thread, which holds the exports' lock.
thread_local bool t_isInPass = false;

}  // namespace

RedHERONEnumerator::RedHERONEnumerator(ComponentRef hostDeviceList, ComponentRef libWideList)
    : DeviceEnumerator(hostDeviceList, GetDriverLogger()), m_libWideList(libWideList) {
    // The closer thread runs from here until the destructor ends it. It carries out closes that
    // CloseLater queues.
    m_closer.Begin("kqClose", [this] { RunCloser(); });
}

// Tears down in order of dependence: running calls and the closer first, then callbacks, devices
// and features, then the interface handles, the system features, the producer's handle and finally
// its library.
RedHERONEnumerator::~RedHERONEnumerator() {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::~RedHERONEnumerator";
    WaitForLeases();  // each pending close holds one
    // The stop request precedes the event. The other way round, the closer could wake, still find
    // itself running and wait again.
    m_closer.RequestStop();
    m_closeRequested.Set();
    m_closer.End();
    m_genTLList.RetireMethods();
    m_callbacks.RetireMethods();
    // The callback captures this and sits on a node of m_pSystem's node map, so it has to go while
    // both still exist.
    if (m_pInterfaceUpdateList) {
        GenICamAdapter::DeregisterNodeCallback(m_pInterfaceUpdateList, m_interfaceUpdateCallback);
    }
    m_devices.clear();
    m_withdrawn.clear();
    CloseInterfaces(m_interfaces, kFunction);
    // Vanished interfaces were kept with open handles, so they need closing as well.
    CloseInterfaces(m_vanishedInterfaces, kFunction);
    m_pSystem.reset();
    // Nothing was opened if Init failed to load the producer. Otherwise these two calls mirror the
    // end of Init in reverse.
    if (Producer().IsLoaded()) {
        CheckGenTLCall(Logger(), kFunction, Producer().pTLClose_(m_TLHandle), "pTLClose_", "( m_TLHandle )");
        CheckGenTLCall(Logger(), kFunction, Producer().pGCCloseLib_(), "pGCCloseLib_", "()");
    }
    GenTLProducerAdapter::Release();
}

// Loads the producer, initialises its library and opens the system, in that order. A failed load
// is logged with details and passed on to the caller.
void RedHERONEnumerator::Init() {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::Init";
    m_configuration = ReadDriverConfiguration();
    try {
        Producer().Load(m_configuration.producerFileName);
    } catch (const ELibraryNotFound& failure) {
        if (!failure.reason.empty()) {  // beside the fixed text, which cannot say why
            Logger().logError("%s: %s.\n", kFunction, failure.reason.c_str());
        }
        throw;
    } catch (const EExportedSymbolNotFound& failure) {
        // The fixed text names the file as configured; say which of the candidates it was.
        Logger().logError("%s: %s (%s).\n", kFunction, failure.what(), Producer().Library()->GetLoadedFile().c_str());
        throw;
    }
    CheckGenTLCall(Logger(), kFunction, Producer().pGCInitLib_(), "pGCInitLib_", "()");
    CheckGenTLCall(Logger(), kFunction, Producer().pTLOpen_(&m_TLHandle), "pTLOpen_", "( &m_TLHandle )");
}

// Builds the library-wide lists from the outside in. "Callbacks" comes first because the system
// features, and later the interface features, are given it as their handler list. Without a loaded
// producer it is the only list created, and an error code is returned.
int RedHERONEnumerator::RegisterLibWideFeatures() {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::RegisterLibWideFeatures";
    if (!m_libWideList.IsValid()) {
        Logger().logInfo(
            "%s: Driver has not been configured for the registration of lib-wide features. Please update your device "
            "manager.\n",
            kFunction);
        return errLibWideFeaturesNotConfigured;
    }
    m_callbacks = OwnedList(
        AddList(m_libWideList,
                {.name = "Callbacks",
                 .flags = ComponentFlag::ReadWrite | ComponentFlag::Invisible,
                 .doc = "This list is meant as a container for the various callback handlers registered by the driver",
                 .caption = "Store callback handler here! "}));
    if (!Producer().IsLoaded()) {
        Logger().logError(
            "%s: No valid GenTL producer is attached. Cannot create features. Make sure that the specified "
            "producer(%s) can be located.\n",
            kFunction, Producer().Library() ? Producer().GetLibraryPath().c_str() : "INVALID PRODUCER INSTANCE");
        return errFeatureNotAvailable;
    }
    m_genTLList = OwnedList(AddList(
        m_libWideList, {.name = "GenTL",
                        .doc = "This list contains all 'System' and 'Interface' module specific GenICam GenTL related "
                               "features that have been extracted from the GenTL producers XML files"}));
    m_pSystem = CreateFeaturesFromXML(
        Logger(), m_TLHandle,
        {.handlerList = m_callbacks, .parent = m_genTLList, .name = "System", .position = GenTLEntry::System});
    m_interfaceLists = AddList(m_genTLList, {.name = "Interfaces",
                                             .position = GenTLEntry::Interfaces,
                                             .doc = "This list contains one or multiple lists with features to control "
                                                    "the different interfaces reported by the GenICam GenTL producer"});
    // Without system features or this node, the pointer stays null and RefreshInterfaces updates
    // the interface list directly.
    if (m_pSystem) {
        m_pInterfaceUpdateList = GetNodeIfImplemented(m_pSystem->Adapter().NodeMap(), "InterfaceUpdateList");
    }
    if (m_pInterfaceUpdateList) {
        // From now on executing the node, whether by a client or by RefreshInterfaces, leads to
        // UpdateInterfaceList.
        m_interfaceUpdateCallback =
            m_pInterfaceUpdateList->RegisterCallback([this](GenApi::INode*) { InterfaceUpdateListCallback(); });
    }
    return errNone;
}

// The name of the device's list serves as the key into m_devices. An unknown name gives null.
DeviceRedHERON* RedHERONEnumerator::FindDeviceByHandle(ComponentRef deviceList) const {
    const auto device = m_devices.find(deviceList.GetName());
    return device != m_devices.end() ? static_cast<DeviceRedHERON*>(device->second.get()) : nullptr;
}

DeviceRedHERON* RedHERONEnumerator::FindDeviceByDriver(const void* pDriver) const {
    for (const auto& [serial, pDevice] : m_devices) {
        auto& device = static_cast<DeviceRedHERON&>(*pDevice);
        // Without the null test, a null pDriver would match the first device that has no driver
        // attached.
        if (pDriver != nullptr && device.AttachedDriver() == pDriver) {
            return &device;
        }
    }
    return nullptr;
}

// A lease keeps the enumerator alive, since the destructor waits until m_leases is 0. It is
// counted twice: for the enumerator under the lock, and for the current thread.
RedHERONEnumerator::Lease::Lease(RedHERONEnumerator& enumerator) : m_pEnumerator(&enumerator) {
    const std::lock_guard lock(enumerator.m_leaseLock);
    ++enumerator.m_leases;
    ++t_leasesHeld;
}

RedHERONEnumerator::Lease::~Lease() {
    // A lease without an enumerator has nothing to give back.
    if (m_pEnumerator != nullptr) {
        LeaveThisThread();
        const std::lock_guard lock(m_pEnumerator->m_leaseLock);
        if (--m_pEnumerator->m_leases == 0) {
            // Notifies with the lock still held: WaitForLeases cannot return, and so the
            // destructor cannot go on to destroy the condition, before this call is done.
            m_pEnumerator->m_leasesEnded.notify_all();
        }
    }
}

bool RedHERONEnumerator::Lease::IsHeldByThisThread() {
    return t_leasesHeld > 0;
}

void RedHERONEnumerator::Lease::LeaveThisThread() {
    // The exchange makes a second call do nothing. A lease passed to the closer has already left
    // its first thread, so its destructor does not take the closer's own count from 0 to -1.
    if (std::exchange(m_isThisThreads, false)) {
        --t_leasesHeld;
    }
}

// Queues the close for the closer thread and returns without waiting for it. The lease travels
// with the entry, so the enumerator outlives the close, but it no longer counts for the calling
// thread.
void RedHERONEnumerator::CloseLater(DeviceRedHERON& device, const void* pDriver, Lease lease) {
    lease.LeaveThisThread();
    {
        const std::lock_guard lock(m_closeLock);
        m_pendingCloses.push_back({.pDevice = &device, .pDriver = pDriver, .lease = std::move(lease)});
    }
    m_closeRequested.Set();
}

/// A callback of a close that it carries out may ask for more: they wait in turn.
void RedHERONEnumerator::RunCloser() {
    while (m_closer.IsRunning()) {
        std::optional<PendingClose> next;
        // The lock lasts for this if statement only. It is free again while the driver closes, so
        // a callback can call CloseLater without blocking itself.
        if (const std::lock_guard lock(m_closeLock); !m_pendingCloses.empty()) {
            next.emplace(std::move(m_pendingCloses.front()));
            m_pendingCloses.pop_front();
        }
        // The queue is looked at again after each wake-up, so one event is enough for several
        // queued closes.
        if (!next) {
            m_closeRequested.WaitFor(kInfinite);
            continue;
        }
        // A failed close is logged and the thread carries on with the next. The lease in next ends
        // with this round of the loop, after CloseDriver has returned.
        try {
            next->pDevice->CloseDriver(next->pDriver);
        } catch (...) {
            LogCurrentException(Logger(), "kq::DeviceRedHERON::CloseDriver");
        }
    }
}

/// Each round trip of a leased call has its own time-out, and the exports that its callbacks call answer at once while
/// the enumerator is being closed.
void RedHERONEnumerator::WaitForLeases() {
    std::unique_lock lock(m_leaseLock);
    m_leasesEnded.wait(lock, [this] { return m_leases == 0; });
}

// Takes just m_handleLock, which UpdateInterfaceList holds only while it changes the map. A lookup
// thus need not wait for a whole update under m_interfaceLock. An unknown ID gives null.
GenTL::IF_HANDLE RedHERONEnumerator::GetInterfaceHandle(const std::string& interfaceID) const {
    const std::lock_guard lock(m_handleLock);
    const auto interface = m_interfaces.find(interfaceID);
    return interface != m_interfaces.end() ? interface->second.m_handle : nullptr;
}

/// A client's command ends the features it replaced at once; a pass leaves them to its host's call, after the exports'
/// lock.
void RedHERONEnumerator::InterfaceUpdateListCallback() {
    UpdateInterfaceList();
    if (!t_isInPass) {
        EndWithdrawnFeatures();
    }
}

// Takes the withdrawn features out under the lock, destroys them without it, then publishes their
// successors. m_withdrawnEnding counts the threads between the two locked parts. If A and B
// overlap, it reaches 2; A brings it to 1 and publishes nothing, B brings it to 0 and publishes,
// unless more features were withdrawn meanwhile.
void RedHERONEnumerator::EndWithdrawnFeatures() {
    Withdrawn ended;
    {
        const CLockScope lock(m_interfaceLock);
        ended = std::exchange(m_withdrawn, {});
        ++m_withdrawnEnding;
    }
    // Must run without m_interfaceLock: a call in flight that needs this lock could otherwise
    // never finish.
    ended.clear();  // waits for the calls still in flight on the old features
    const CLockScope lock(m_interfaceLock);
    if (--m_withdrawnEnding == 0 && m_withdrawn.empty()) {
        PublishInterfaceFeatures();
    }
}

/// The features of every interface are renewed together, and so are published together, numbered in interface order.
void RedHERONEnumerator::PublishInterfaceFeatures() {
    // The parent list exists only once RegisterLibWideFeatures has created it.
    if (!m_interfaceLists.IsValid()) {
        return;
    }
    int number = 0;
    for (auto& [id, interface] : m_interfaces) {
        // Counts before the checks below, so a skipped interface keeps its number. If the second
        // of three has no features, the others are still Interface0 and Interface2.
        const std::string name = FormatString("Interface%d", number++);
        if (!interface.m_pFeatures || interface.m_pFeatures->IsPublished()) {
            continue;
        }
        // A failure is logged for this interface alone, and the remaining ones are still
        // published.
        try {
            interface.m_pFeatures->Publish({.handlerList = m_callbacks,
                                            .parent = m_interfaceLists,
                                            .name = name,
                                            .position = InsertPosition::FirstFree});
        } catch (...) {
            LogCurrentException(Logger(), "kq::CreateFeaturesFromXML");
        }
    }
}

/// Answers how many interfaces there are.
uint32_t RedHERONEnumerator::RefreshInterfaces() {
    GenTL::bool8_t hasChanged = false;
    const GenTL::GC_ERROR result = CheckGenTLCall(Logger(), "kq::RedHERONEnumerator::Enumerate",
                                                  Producer().pTLUpdateInterfaceList_(m_TLHandle, &hasChanged, 0),
                                                  "pTLUpdateInterfaceList_", "( m_TLHandle, &hasChanged, 0 )");
    // Keeps the known interfaces if the producer reports no change or an error. An empty map is
    // filled regardless, as on the first pass. The lock is released after this statement, before
    // the command below is executed.
    if (const CLockScope lock(m_interfaceLock);
        (result != GenTL::GC_ERR_SUCCESS || !hasChanged) && !m_interfaces.empty()) {
        return GetInterfaceCount();
    }
    if (!m_pInterfaceUpdateList) {
        return UpdateInterfaceList();
    }
    // Set before the command because its callback reads the flag on this same thread. The scope
    // exit resets it on every way out, exceptions included.
    t_isInPass = true;
    const ScopeExit passed([] { t_isInPass = false; });
    // This way the features that depend on it follow, and its callback does the rest. A client's call of the system's
    // features may hold them while its callback waits for this pass: then the pass does it itself.
    if (!m_pSystem->Adapter().ExecuteCommandAndWaitIfFree(m_pInterfaceUpdateList, 0, 0)) {
        return UpdateInterfaceList();
    }
    return GetInterfaceCount();
}

uint32_t RedHERONEnumerator::GetInterfaceCount() const {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::GetInterfaceCount";
    // Stays 0, and leads to the warning, if the producer does not fill it in.
    uint32_t count = 0;
    CheckGenTLCall(Logger(), kFunction, Producer().pTLGetNumInterfaces_(m_TLHandle, &count), "pTLGetNumInterfaces_",
                   "( m_TLHandle, &interfaceCnt )");
    if (count == 0) {
        Logger().logWarning("%s: No interfaces detected.\n", kFunction);
    }
    return count;
}

// Asks twice: first with a null buffer for the size, then with a buffer of that size. Either
// failure is logged and gives an empty optional.
std::optional<std::string> RedHERONEnumerator::QueryID(const char* function, const char* name, IDQuery query,
                                                       void* hModule, uint32_t index) const {
    size_t size = 0;
    if (const GenTL::GC_ERROR result = query(hModule, index, nullptr, &size); result != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: ERROR during call to %s( %p, %u, 0, %p ): %s.\n", function, name, hModule, index,
                          static_cast<void*>(&size), GCErrorToString(result).c_str());
        return std::nullopt;
    }
    std::string id(size, '\0');
    if (const GenTL::GC_ERROR result = query(hModule, index, id.data(), &size); result != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: ERROR during call to %s( %p, %u, %p, %p ): %s.\n", function, name, hModule, index,
                          static_cast<void*>(id.data()), static_cast<void*>(&size), GCErrorToString(result).c_str());
        return std::nullopt;
    }
    // Drops the terminator and whatever follows it. A size of 4 for "IF0" fills the string with
    // three characters and a zero, of which three remain. Without a zero the whole string is kept.
    return id.substr(0, id.find('\0'));
}

// Compares the producer's list with m_interfaces. If A and B were known and B and C are reported,
// C is opened, B is struck from previous, and A, left over there, moves to m_vanishedInterfaces.
// Features are replaced for every interface, even an unchanged one.
uint32_t RedHERONEnumerator::UpdateInterfaceList() {
    const CLockScope lock(m_interfaceLock);
    const uint32_t count = GetInterfaceCount();
    std::set<std::string> previous;
    for (auto& [id, interface] : m_interfaces) {
        previous.insert(id);
        if (interface.m_pFeatures) {  // the lists are numbered anew
            interface.m_pFeatures->Withdraw();
            // Kept for EndWithdrawnFeatures, because destroying them waits for running calls and
            // this thread holds m_interfaceLock.
            m_withdrawn.push_back(std::move(interface.m_pFeatures));
        }
    }
    for (uint32_t index = 0; index < count; ++index) {
        const auto id =
            QueryID(kUpdateInterfaceList, "TLGetInterfaceID", Producer().pTLGetInterfaceID_, m_TLHandle, index);
        if (id && !m_interfaces.contains(*id)) {
            OpenInterface(*id);
        } else if (id && previous.erase(*id) == 0) {
            LogInterfaceReportedTwice(*id, previous);
        }
    }
    for (const std::string& id : previous) {
        const std::lock_guard handleLock(m_handleLock);
        // The handle moves along still open. OpenInterface takes it up again if the interface
        // returns; otherwise the destructor closes it.
        m_vanishedInterfaces.insert(m_interfaces.extract(id));
    }
    CreateInterfaceFeatureList();
    return count;
}

void RedHERONEnumerator::OpenInterface(const std::string& id) {
    GenTL::IF_HANDLE hInterface = nullptr;
    // An interface that was here before gets its old handle back, with no second open call to the
    // producer.
    if (const auto returned = m_vanishedInterfaces.extract(id)) {
        hInterface = returned.mapped().m_handle;
    } else if (const GenTL::GC_ERROR result = Producer().pTLOpenInterface_(m_TLHandle, id.c_str(), &hInterface);
               result != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: ERROR during call to TLOpenInterface( %p, %p, %p ): %s.\n", kUpdateInterfaceList,
                          m_TLHandle, static_cast<const void*>(id.c_str()), static_cast<void*>(&hInterface),
                          GCErrorToString(result).c_str());
        // The interface stays out of the map, so the next update that reports it tries again.
        return;
    }
    // Locked only now, so that GetInterfaceHandle is not held up while the producer opens the
    // interface.
    const std::lock_guard lock(m_handleLock);
    m_interfaces[id].m_handle = hInterface;
}

// The caller strikes each matched ID from previous, so the dump shows those of the last list that
// this update has not met yet.
void RedHERONEnumerator::LogInterfaceReportedTwice(const std::string& id, const std::set<std::string>& previous) const {
    Logger().logError(
        "%s: BUG detected in interface handling. If this interface(%s) is missing in the list of interfaces detected "
        "last time there is a bug in the implementation. Starting to dump information:\n",
        kUpdateInterfaceList, id.c_str());
    Logger().logError("%s:  Last Interface list:\n", kUpdateInterfaceList);
    for (const std::string& other : previous) {
        Logger().logError("%s:   Interface %s\n", kUpdateInterfaceList, other.c_str());
    }
}

/// Only the node maps, through which a pass reads the cameras' addresses: the lists follow once the old ones are gone.
void RedHERONEnumerator::CreateInterfaceFeatureList() {
    for (auto& [id, interface] : m_interfaces) {
        // The empty options name no parent list. PublishInterfaceFeatures supplies it later and
        // skips interfaces whose pointer is null.
        interface.m_pFeatures = CreateFeaturesFromXML(Logger(), interface.m_handle, {});
    }
}

// The features go before the handle from which they were created is closed. Clearing the map
// afterwards leaves no closed handle behind in it.
void RedHERONEnumerator::CloseInterfaces(Interfaces& interfaces, const char* function) const {
    for (auto& [id, interface] : interfaces) {
        interface.m_pFeatures.reset();
        CheckGenTLCall(Logger(), function, Producer().pIFClose_(interface.m_handle), "pIFClose_",
                       "( it->second->m_handle )");
    }
    interfaces.clear();
}

}  // namespace kq
