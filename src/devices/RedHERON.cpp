/*
 * Builds the driver object of one opened camera and passes several of the driver core's hooks on
 * to a device element, which is picked by interface layout and device type. The constructor runs
 * SetUp, whose steps build on each other: element and processing chain first, then lists and
 * settings, then the worker thread. Failed construction and destruction both end in Cleanup.
 * Whether a device-specific element was picked is remembered, and later decides if further
 * settings may be created and which recommended lists exist.
 */
#include "devices/RedHERON.h"

#include <algorithm>

#include "genicam/GenICamHelpers.h"
#include "gige/GenICamFunc.h"
#include "gige/GenericGigEFunc.h"
#include "gige/ProcHeadRedHERON.h"
#include "processing/ProcessingSteps.h"
#include "redheron/p/RedHERONPFunc.h"
#include "redheron/standard/RedHERONSFunc.h"
#include "redheron/standard/RedHERONXFunc.h"

namespace kq {
namespace {

constexpr const char* kConstructor = "kq::CRedHERON::CRedHERON";

constexpr int kMissingPacketsRecovered = 15;  // in "Statistics"
constexpr int kAcquisitionMode = 12;          // in "System", where the element has one
/// Their changes apply at once.
constexpr IntOrEnum kWatchedSystemEntries[] = {kAcquisitionMode, GigESystemEntry::AcquisitionIdleTimeMax,
                                               SystemEntry::WorkerPriority, SystemEntry::RequestCount};

// Gives each element's constructor the same signature, so that kVariants can hold plain function
// pointers.
template <typename Element>
std::unique_ptr<CGigEFunc> Make(CDriver& driver) {
    return std::make_unique<Element>(driver);
}

// Pairs a test of the device type with the factory for it. CreateDeviceElement takes the first
// entry whose test succeeds, so order matters if two tests accept the same type.
struct Variant {
    bool (*serves)(DeviceType);
    std::unique_ptr<CGigEFunc> (*make)(CDriver&);
};

/// The device elements of the layout "DeviceSpecific".
constexpr Variant kVariants[] = {
    {IsPType, Make<CRedHERONPFunc>},
    {[](DeviceType type) { return type == DeviceType::RedHERON_S; }, Make<CRedHERONSFunc>},
    {IsXType, Make<CRedHERONXFunc>},
};

// Amounts of zero or less leave the counter unwritten: with the counter at 7, an amount of 3 makes
// it 10, while 0 or -1 causes no write.
void AddTo(ComponentRef counter, int64_t amount) {
    if (amount > 0) {
        counter.WriteInt64(counter.ReadInt64() + amount);
    }
}

}  // namespace

CRedHERON::CRedHERON(GigEDevice& device) : CDriver(device) {
    try {
        SetUp(device);
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kConstructor, Logger());
        // The destructor does not run for an object whose constructor throws, so what SetUp had
        // begun must be ended here.
        Cleanup();
        throw EInternalError(exception.what());
    } catch (...) {
        const Ekq exception = CurrentException();
        Logger().logError("%s: Exception while setting up the driver instance: %s(%d).\n", kConstructor,
                          exception.what(), exception.Code());
        Cleanup();
        throw;
    }
}

CRedHERON::~CRedHERON() {
    Cleanup();
}

// The cast is unchecked. It relies on CreateDeviceElement handing out nothing but CGigEFunc
// objects, and on the processing chain having been created.
CGigEFunc& CRedHERON::Element() const {
    return static_cast<CGigEFunc&>(*DeviceElement());
}

std::unique_ptr<CGigEFunc> CRedHERON::CreateDeviceElement(InterfaceLayout layout, DeviceType type) {
    switch (layout) {
    case InterfaceLayout::Generic:
        return Make<CGenericGigEFunc>(*this);
    case InterfaceLayout::GenICam:
        return Make<CGenICamFunc>(*this);
    case InterfaceLayout::DeviceSpecific:
        for (const Variant& variant : kVariants) {
            if (variant.serves(type)) {
                m_isDeviceSpecific = true;
                return variant.make(*this);
            }
        }
        // m_isDeviceSpecific stays false on this path, so the driver refuses further settings just
        // as with the generic layout.
        Logger().logError(
            "%s: Unrecognized device type(%d) detected while device specific interface has been selected. Using "
            "generic interface\n",
            kConstructor, static_cast<int>(type));
        return Make<CGenericGigEFunc>(*this);
    }
    throw EInternalError("Unsupported interface layout");
}

void CRedHERON::SetUp(GigEDevice& device) {
    const auto layout = device.Entry(DeviceEntry::InterfaceLayout).ReadEnum<InterfaceLayout>();
    const auto startStop = device.Entry(DeviceEntry::AcquisitionStartStopBehaviour).ReadEnum<StartStopBehaviour>();
    // Must come first: the calls of Element() below need the element that is handed over here.
    CreateProcessingChain(CreateDeviceElement(layout, device.GetDeviceType()), InsertProcessingSteps);
    if (layout != InterfaceLayout::DeviceSpecific && startStop == StartStopBehaviour::User) {
        Element().SetUserControlledStartStop(true);
        RegisterAcquisitionMethods();
    }
    CreateRecommendedLists();
    CreateDefRequest();
    CreateLists();
    const ComponentRef base = CreateBaseSetting();
    Element().InitBaseSetting(base);
    m_hMissingPacketsRecovered = AddInt64(Lists().statistics, {.name = "MissingPacketsRecovered",
                                                               .position = kMissingPacketsRecovered,
                                                               .flags = ComponentFlag::ReadOnlyFixed,
                                                               .value = 0,
                                                               .visibility = Visibility::Expert});
    Element().CreateDeviceFeatures(base.FirstChild().FindChild("Camera"));
    UpdateInfoFlags();
    UpdateRequestArray();
    LoadSystem(device.Entry(DeviceEntry::Family).ReadString());
    StartWorkerThread();
    AutoLoadSettings();
    LoadDeviceSpecificDataAll();
    Lists().info.ChildAt(InfoEntry::State).WriteInt(DeviceState::Present);
    // Watching begins last, after the stored system values and settings have been loaded.
    for (const IntOrEnum entry : kWatchedSystemEntries) {
        WatchSystemEntry(entry);
    }
}

// Runs in the destructor and in the constructor's handlers, so nothing may escape. An exception
// caught here is finished before the constructor's "throw;", which therefore still rethrows the
// set-up failure.
void CRedHERON::Cleanup() noexcept {
    try {
        Shutdown();
    } catch (...) {
        const Ekq exception = CurrentException();
        Logger().logError("%s: ERROR!!! %s(%d)\n", "kq::CRedHERON::Cleanup", exception.what(), exception.Code());
    }
}

bool CRedHERON::EnableErrorListener(bool enable) const {
    return Element().EnableErrorListener(enable);
}

void CRedHERON::CheckSettingDerivation() const {
    if (!m_isDeviceSpecific) {
        throw EFeatureNotAvailable("The current interface layout does not support the creation of multiple settings");
    }
}

// UpdateStatisticsCustom casts requests to this type without a check, so both must change
// together.
std::unique_ptr<CProcHead> CRedHERON::CreateProcHead(ComponentRef list) {
    return std::make_unique<ProcHeadRedHERONRemoteDriver>(list, *this);
}

void CRedHERON::RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) {
    Element().RegisterAdditionalRequestProperties(requestTemplate, table);
}

int CRedHERON::UpdateDeviceSystemSettings() {
    return Element().UpdateSystemSettings(Lists().system);
}

void CRedHERON::AdjustRecommendedLists(std::vector<std::string>& paths) {
    if (m_isDeviceSpecific) {
        // Goes directly before "Info". Without an "Info" entry, find answers the end and the path
        // is appended.
        paths.insert(std::ranges::find(paths, "Info"), "IOSubSystem");
    }
}

// On a reset nothing is added and request is not dereferenced.
void CRedHERON::UpdateStatisticsCustom(TRequestResult /*result*/, const CProcHead* request, bool isReset) {
    if (!isReset) {
        AddTo(Lists().statistics.ChildAt(StatisticsEntry::RetransmitCount), request->frame.retransmitCount);
        AddTo(m_hMissingPacketsRecovered, static_cast<const ProcHeadRedHERONRemoteDriver&>(*request).packetsRecovered);
    }
}

}  // namespace kq
