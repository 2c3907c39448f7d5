// RedHERONEnumerator: one pass over the cameras that the interfaces report.

#include <algorithm>
#include <deque>

#include "devices/DeviceRedHERON.h"
#include "devices/RedHERONEnumerator.h"
#include "foundation/Network.h"
#include "foundation/Reentry.h"
#include "genicam/GenICamHelpers.h"
#include "genicam/GenTLNames.h"
#include "genicam/GenTLQueries.h"

namespace kq {
namespace {

constexpr const char* kEnumerate = "kq::RedHERONEnumerator::Enumerate";

// Milliseconds the producer may spend on one interface's search. The log text in
// UpdateDeviceList() repeats the number literally, so change both together.
constexpr uint64_t kDiscoveryTimeoutMs = 1100;
// With the interval below, 20 times 100 ms gives the update command about 2 seconds per interface.
constexpr int kUpdateCommandRetries = 20;
constexpr uint32_t kUpdateCommandIntervalMs = 100;

}  // namespace

// Cameras new to the program get their device object during the pass. For known ones it merely
// notes what was seen or missed; the notes are applied later through TakePresenceChanges() and
// Apply(). The result counts distinct serials, and is 0 after an error, which also skips the steps
// that were still to come.
uint32_t RedHERONEnumerator::Enumerate() {
    if (!Producer().IsLoaded()) {
        Logger().logError("%s: No valid GenTL producer attached.\n", kEnumerate);
        return 0;
    }
    try {
        // Without an interface the result is empty, and MarkMissingDevicesLost() then notes every
        // known camera as missed.
        const DetectedDevices detected = RefreshInterfaces() > 0 ? DetectDevices() : DetectedDevices();
        for (const auto& [serial, info] : detected) {
            ProcessDetectedDevice(info);
        }
        MarkMissingDevicesLost(detected);
        CloseVanishedInterfaces();
        return static_cast<uint32_t>(detected.size());
    } catch (...) {
        const Ekq exception = CurrentException();
        Logger().logError("%s: ERROR!!! %s(%d)\n", kEnumerate, exception.what(), exception.Code());
        return 0;
    }
}

RedHERONEnumerator::DetectedDevices RedHERONEnumerator::DetectDevices() {
    // Held by this thread until the results are collected. The discovery threads run meanwhile, so
    // UpdateDeviceList() must not take this lock itself, or the pass would wait for a thread that
    // waits for the pass.
    const CLockScope lock(m_interfaceLock);
    // One thread per interface lets the waits overlap: three interfaces that use up 1100 ms each
    // take about 1.1 seconds instead of 3.3. A deque grows at its end without moving the threads
    // already started.
    std::deque<CThread> threads;
    for (const auto& entry : m_interfaces) {
        const auto update = [this, &entry] { UpdateDeviceList(entry.second); };
        // If no thread can be started the search runs right here, so the interface is not left
        // out, just slower.
        if (!threads.emplace_back().Begin("kqDiscovery", update)) {
            update();
        }
    }
    // Destroying the thread objects is the point where the pass waits for the searches. It must
    // stay ahead of the loop below, which reads the lists they refresh.
    threads.clear();

    DetectedDevices devices;
    for (const auto& [id, interface] : m_interfaces) {
        CollectDevices(id, interface, devices);
    }
    return devices;
}

// Prefers the interface's own update command and falls back to the producer's call when there are
// no features, when they are busy, or when the command fails. The errors caught are logged and end
// just the first attempt, so the fallback still runs.
void RedHERONEnumerator::UpdateDeviceList(const Interface& interface) const {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::UpdateDeviceList";
    try {
        if (interface.m_pFeatures) {
            GenICamAdapter& adapter = interface.m_pFeatures->Adapter();
            const GenApi::CCommandPtr pUpdate = GetNodeIfImplemented(adapter.NodeMap(), "DeviceUpdateList");
            // A client's write of the interface's features may be under way, whose callback waits for this pass.
            if (adapter.ExecuteCommandAndWaitIfFree(pUpdate, kUpdateCommandRetries, kUpdateCommandIntervalMs)) {
                return;
            }
        }
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
    } catch (const Ekq&) {
        LogCurrentException(Logger(), kFunction);
    }
    // The producer wants somewhere to put this flag, but it is not evaluated: CollectDevices()
    // reads the whole list in either case.
    GenTL::bool8_t hasChanged = false;
    CheckGenTLCall(Logger(), kFunction,
                   Producer().pIFUpdateDeviceList_(interface.m_handle, &hasChanged, kDiscoveryTimeoutMs),
                   "pIFUpdateDeviceList_", "( pPortData->m_handle, &hasChanged, 1100 )");
}

// Adds one interface's cameras to `devices`, keyed by serial. A camera reached through two
// adapters thus ends up as one entry with two interfaces, described by the interface that was
// collected first.
void RedHERONEnumerator::CollectDevices(const std::string& interfaceID, const Interface& interface,
                                        DetectedDevices& devices) const {
    uint32_t count = 0;
    // A failure costs this interface alone. Cameras that no other interface reports then count as
    // missed in this pass.
    if (const GenTL::GC_ERROR result = Producer().pIFGetNumDevices_(interface.m_handle, &count);
        result != GenTL::GC_ERR_SUCCESS) {
        Logger().logError("%s: ERROR during call to IFGetNumDevices( %p, %u ): %s.\n", kEnumerate, interface.m_handle,
                          count, GCErrorToString(result).c_str());
        return;
    }
    for (uint32_t index = 0; index < count; ++index) {
        const auto deviceID =
            QueryID(kEnumerate, "IFGetDeviceID", Producer().pIFGetDeviceID_, interface.m_handle, index);
        if (!deviceID) {
            continue;
        }
        // Without the extensions the result is empty and the producer is not asked, which leads to
        // the fallbacks for serial and adapter name below.
        const auto extension = [&](GenTL::DEVICE_INFO_CMD command) {
            return Producer().HasExtensions() ? GetDeviceStringInfo(Logger(), interface.m_handle, *deviceID, command)
                                              : "";
        };
        std::string serial = extension(GenTL::DEVICE_INFO_SERIALNUMBER);
        if (serial.empty()) {
            // The display name stands in as the key, so it also decides under which device later
            // passes find the camera again.
            serial = GetDeviceStringInfo(Logger(), interface.m_handle, *deviceID, GenTL::DEVICE_INFO_DISPLAYNAME);
        }
        const auto [device, isNew] = devices.try_emplace(serial);
        if (isNew) {
            // The assignment replaces the whole entry, so the serial, which DescribeDevice() does
            // not fill in, has to be set after it, and the interface added after both.
            device->second = DescribeDevice(interface, *deviceID, index, !IsClaimed(serial));
            device->second.serial = serial;
        }
        const std::string adapter = extension(GenTL::DEVICE_INFO_ADAPTERNAME);
        device->second.interfaces.emplace(interfaceID, adapter.empty() ? interfaceID : adapter);
    }
}

// A serial without a device object counts as not claimed, so a new camera is asked for its
// registers. The cast holds because ProcessDetectedDevice() puts nothing but DeviceRedHERON
// objects into m_devices.
bool RedHERONEnumerator::IsClaimed(const std::string& serial) const {
    const auto device = m_devices.find(serial);
    return device != m_devices.end() && static_cast<const DeviceRedHERON&>(*device->second).IsClaimed();
}

/// `askCamera` is false for a camera that is open here: it serves one command at a time, and so would keep the pass
/// waiting behind its client's writes, or for its time-outs once it is silent. What only the camera's registers tell is
/// not needed for a device that exists already.
DetectedDeviceInfo RedHERONEnumerator::DescribeDevice(const Interface& interface, const std::string& deviceID,
                                                      uint32_t index, bool askCamera) const {
    const auto text = [&](GenTL::DEVICE_INFO_CMD command) {
        return GetDeviceStringInfo(Logger(), interface.m_handle, deviceID, command);
    };
    DetectedDeviceInfo info{.deviceID = deviceID,
                            .model = text(GenTL::DEVICE_INFO_MODEL),
                            .vendor = text(GenTL::DEVICE_INFO_VENDOR),
                            .logWriterName = Logger().getLoggerName()};
    // Comes before the check for extensions, because the interface's features can tell the
    // addresses without them.
    GetIPAndMAC(interface, index, info);
    if (!Producer().HasExtensions()) {
        return info;
    }
    info.deviceVersion = text(GenTL::DEVICE_INFO_KQ_VERSION);
    info.manufacturerSpecificInfo = text(GenTL::DEVICE_INFO_MANUFACTURER_SPECIFIC_INFO);
    info.logWriterName = text(GenTL::DEVICE_INFO_LOGMSGWRITER_NAME);
    info.userDefinedName = text(GenTL::DEVICE_INFO_KQ_USER_DEFINED_NAME);
    if (!askCamera) {
        return info;
    }
    // Stays false if the query fails, and the device is then created without its switchover
    // entries.
    GenTL::bool8_t supported = false;
    size_t size = sizeof supported;
    CheckGenTLCall(
        Logger(), kEnumerate,
        Producer().pIFGetDeviceInfo_(interface.m_handle, deviceID.c_str(),
                                     GenTL::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_SUPPORTED, nullptr, &supported, &size),
        "pIFGetDeviceInfo_",
        "( itInterfaces->second->m_handle, deviceID.c_str(), "
        "GenICam::Client::DEVICE_INFO_PRIMARY_APP_SWITCHOVER_SUPPORTED, 0, "
        "&primaryApplicationSwitchoverSupported, &querySize )");
    info.supportsSwitchover = supported != 0;
    return info;
}

/// A client's call of the interface's features may hold them while its callback waits for this pass, which holds the
/// exports' lock: the pass selects a device there only while they are free, and otherwise asks the producer.
void RedHERONEnumerator::GetIPAndMAC(const Interface& interface, uint32_t index, DetectedDeviceInfo& info) const {
    constexpr const char* kFunction = "kq::RedHERONEnumerator::GetIPAndMAC";
    if (!interface.m_pFeatures) {
        return;
    }
    GenICamAdapter& adapter = interface.m_pFeatures->Adapter();
    // Kept to the end of the function: selecting a device, reading its addresses and restoring the
    // selection must not mix with another user's access to the same selector.
    const auto held = adapter.HoldIfFree();
    if (!held) {
        GetIPAndMACFromProducer(interface, info);
        return;
    }
    try {
        const GenApi::INodeMap& nodes = adapter.NodeMap();
        const GenApi::CIntegerPtr pSelector = GetNodeIfImplemented(nodes, "DeviceSelector");
        if (!GenApi::IsWritable(pSelector)) {
            return;
        }
        const int64_t selected = pSelector->GetValue();
        // Relies on the selector counting devices in the same order as the index given to
        // IFGetDeviceID. The former selection is put back after the reads, so that a client of the
        // interface finds its own again.
        pSelector->SetValue(index);
        if (const GenApi::CIntegerPtr pAddress = nodes.GetNode("GevDeviceIPAddress"); GenApi::IsReadable(pAddress)) {
            info.ipAddress = IPToString(static_cast<uint32_t>(pAddress->GetValue()));
        }
        if (const GenApi::CIntegerPtr pMAC = nodes.GetNode("GevDeviceMACAddress"); GenApi::IsReadable(pMAC)) {
            info.mac = static_cast<uint64_t>(pMAC->GetValue());
        }
        pSelector->SetValue(selected);
    } catch (const GenICam::GenericException& exception) {
        LogGenICamException(exception, kFunction, Logger());
    } catch (const ETransportLayer&) {
        LogCurrentException(Logger(), kFunction);
    }
}

/// Only a producer with the extensions can tell; without them the device's address stays unknown to this pass.
void RedHERONEnumerator::GetIPAndMACFromProducer(const Interface& interface, DetectedDeviceInfo& info) const {
    if (!Producer().HasExtensions()) {
        return;
    }
    // Serves both the 32-bit address and the 64-bit MAC, as the size passed follows from the
    // variable's type. It identifies the camera by info.deviceID, which DescribeDevice() has
    // filled in before.
    const auto query = [&](GenTL::DEVICE_INFO_CMD command, auto& value) {
        GenTL::INFO_DATATYPE type = GenTL::INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof value;
        return CheckGenTLCall(Logger(), "kq::RedHERONEnumerator::GetIPAndMAC",
                              Producer().pIFGetDeviceInfo_(interface.m_handle, info.deviceID.c_str(), command, &type,
                                                           &value, &size),
                              "pIFGetDeviceInfo_",
                              FormatString("( pPortData->m_handle, deviceID.c_str(), %s, &type, &value, &size )",
                                           DeviceInfoCmdToString(command).c_str())
                                  .c_str()) == GenTL::GC_ERR_SUCCESS;
    };
    // Copied into `info` on success alone, so a failed query leaves "Unavailable" there, and 0 for
    // the MAC below.
    uint32_t address = 0;
    if (query(GenTL::DEVICE_INFO_IP, address)) {
        info.ipAddress = IPToString(address);
    }
    uint64_t mac = 0;
    if (query(GenTL::DEVICE_INFO_MAC, mac)) {
        info.mac = mac;
    }
}

void RedHERONEnumerator::ProcessDetectedDevice(DetectedDeviceInfo info) {
    // The serial is the key in m_devices; cameras without one could not be told apart.
    if (info.serial.empty()) {
        return;
    }
    // Has to precede the construction below, which takes the type, family and firmware version
    // from the parsed result.
    ParseManufacturerSpecificInfo(info, m_configuration.macsToTreatAsS, Logger());
    auto entry = m_devices.find(info.serial);
    const bool isNew = entry == m_devices.end();
    if (isNew) {
        try {
            // The index advances before the constructor runs, so one that throws leaves a gap in
            // the numbers. The device enters m_devices only once complete, and a failed one is
            // tried again in the next pass.
            auto pDevice = std::make_unique<DeviceRedHERON>(*this, m_hostDeviceList, info, m_nextDeviceIndex++);
            entry = m_devices.emplace(info.serial, std::move(pDevice)).first;
        } catch (const Ekq& exception) {
            Logger().logError("%s: Exception occurred while generating new device entry: %s(%d)\n",
                              "kq::RedHERONEnumerator::ProcessDetectedDevice", exception.what(), exception.Code());
            return;
        }
    }
    auto& device = static_cast<DeviceRedHERON&>(*entry->second);
    if (!isNew) {  // the host may act on what it is told of the camera, and so is told after the exports' lock
        LeavePresenceChange(device, std::move(info));
        return;
    }
    const Transition transition(&device);
    // A new device is told at once, not through the list of changes. SetOpenState() then gives its
    // entries the access flags of a closed camera.
    device.HandleDeviceDetected(info.ipAddress);
    device.SetOpenState(false, true);
}

/// A camera that is not open is lost when a pass misses it. An open one answers discovery on the thread that serves
/// its commands, and so may answer too late while it is busy; it is lost when its heartbeat has failed too.
void RedHERONEnumerator::MarkMissingDevicesLost(const DetectedDevices& detected) {
    for (const auto& [serial, pDevice] : m_devices) {
        if (!detected.contains(serial)) {
            // An empty optional stands for "missed" and reaches ApplyPresence() as a null pointer.
            LeavePresenceChange(static_cast<DeviceRedHERON&>(*pDevice), std::nullopt);
        }
    }
}

/// A pass called back under another export's lock leaves its changes to a later call, and so only the latest counts.
void RedHERONEnumerator::LeavePresenceChange(DeviceRedHERON& device, std::optional<DetectedDeviceInfo> detected) {
    const auto earlier = std::ranges::find(m_presenceChanges, &device, &PresenceChange::first);
    if (earlier != m_presenceChanges.end()) {
        // Replaced in place: a camera seen and then missed before the changes are taken is
        // reported as missed, once, and keeps its turn.
        earlier->second = std::move(detected);
    } else {
        m_presenceChanges.emplace_back(&device, std::move(detected));
    }
}

RedHERONEnumerator::PresenceChanges RedHERONEnumerator::TakePresenceChanges(Lease lease, bool mayWaitForDevices) {
    if (mayWaitForDevices) {
        // The exchange empties the member, so a change is handed out once even if another call
        // follows directly.
        return {*this, std::move(lease), std::exchange(m_presenceChanges, {}), true};
    }
    // The open cameras' stay for a call that may wait for them.
    const auto notOpen = std::ranges::stable_partition(
        m_presenceChanges, [](const PresenceChange& change) { return change.first->IsClaimed(); });
    // Moved out before the erase, which would otherwise destroy them.
    std::vector<PresenceChange> taken(std::make_move_iterator(notOpen.begin()), std::make_move_iterator(notOpen.end()));
    m_presenceChanges.erase(notOpen.begin(), notOpen.end());
    return {*this, std::move(lease), std::move(taken), false};
}

void RedHERONEnumerator::PresenceChanges::Apply() const {
    // Ending withdrawn features is left to a call that may wait, and comes before the devices'
    // changes.
    if (m_mayWaitForDevices) {
        m_enumerator.EndWithdrawnFeatures();
    }
    for (const auto& [pDevice, detected] : m_changes) {
        pDevice->ApplyPresence(detected ? &*detected : nullptr, m_mayWaitForDevices);
    }
}

void RedHERONEnumerator::CloseVanishedInterfaces() {
    // The handle counts as well as the claim, since a camera can be open for a short access
    // without a driver attached.
    const auto isOpen = [](const auto& entry) {
        const auto& device = static_cast<const DeviceRedHERON&>(*entry.second);
        return device.IsClaimed() || device.GetDeviceHandle() != nullptr;
    };
    const CLockScope lock(m_interfaceLock);
    // Their features end before them.
    if (m_withdrawn.empty() && m_withdrawnEnding == 0 && std::ranges::none_of(m_devices, isOpen)) {
        CloseInterfaces(m_vanishedInterfaces, kEnumerate);
    }
}

}  // namespace kq
