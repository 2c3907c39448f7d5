/*
 * Connects the property tree with a RedHERON camera. At start-up it adopts the camera's current
 * values into the base setting and offers the camera's chunks as switches of the request. For a
 * request it then copies the setting into a block of plain values, including the chunks whose
 * switches are on. The link between a switch and its chunk is a record held as the switch's user
 * data. It also waits for a camera to come back after a reset.
 */
#include "redheron/RedHERONFunc.h"

#include <cinttypes>

#include "driver/device/DriverConfiguration.h"
#include "gige/Failures.h"
#include "gige/GigEVisionClient.h"

namespace kq {
namespace {

constexpr const char* kConstructor = "kq::CRedHERONFunc::CRedHERONFunc";

// A camera without the node counts as having one head. The check comes before the conversion to
// size_t, where -1 would become a huge number, and before the snapshots are sized by the result.
size_t ReadSensorHeadCount(const GenApi::INodeMap& nodeMap) {
    constexpr int64_t kMostSensorHeads = 512;  // each has a stream channel, and GigE Vision has no more of those
    const GenApi::CIntegerPtr pCount = GetNodeIfImplemented(nodeMap, "DeviceSensorCount");
    const int64_t count = pCount ? pCount->GetValue() : 1;
    if (count < 1 || count > kMostSensorHeads) {
        throw EInternalError(FormatString("The device reports an invalid DeviceSensorCount(%" PRId64 ")", count));
    }
    return static_cast<size_t>(count);
}

template <typename Node>
void AdoptNumber(ComponentRef property, const GenApi::CPointer<Node>& node) {
    if (property && GenApi::IsReadable(node.Get())) {
        // Converted first, then limited to the property's own range: 12.7 becomes 12, and with a
        // maximum of 10 it becomes 10. The property thus never gets a value outside the limits it
        // shows, even when the camera reports one.
        AdoptValue(property, Limited(ToInt32(node->GetValue()), property.ReadInt(ValueIndex::Min),
                                     property.ReadInt(ValueIndex::Max)));
    }
}

// Not limited as numbers are: the nearest value of an enumeration would be a different choice.
void AdoptChoice(ComponentRef property, const GenApi::CEnumerationPtr& node) {
    if (property && GenApi::IsReadable(node)) {
        AdoptValue(property, ToInt32(node->GetIntValue()));
    }
}

}  // namespace

// The try covers the base and the member initialisers too, so a failure there also leaves as a
// driver error.
CRedHERONFunc::CRedHERONFunc(CDriver& driver) try
    : CGigEFunc(driver),
      m_nodes(NodeMap()),
      m_io(NodeMap()),
      m_pSingleFrame(StandardFeatures().acquisitionMode->GetEntryByName("SingleFrame")),
      m_snapshots(ReadSensorHeadCount(NodeMap())) {
    // Checked here once, so that later code can use the entry without a test.
    if (!m_pSingleFrame) {
        throw EInternalError(
            "Failed to obtain pointer to AcquisitionMode SingleFrame. This mode is needed by the selected interface");
    }
    SetTextIfWritable(m_nodes.balanceWhiteAuto, "Off");
    m_sensorUpdateThread.SetPriority(ThreadPriority::TimeCritical);
    // Started last, when all members exist. A throw after this point would destroy members while
    // the thread is still using them.
    if (!m_sensorUpdateThread.Begin("kqSensorUpdate", [this] { SensorUpdateThread(); })) {
        throw EInternalError("Could not start the sensor update thread");
    }
} catch (const ETransportLayer& exception) {
    throw EInternalError(exception.Message());
} catch (...) {
    // The logger comes from the parameter, because the members and bases are already destroyed
    // when this handler runs.
    RethrowAsDriverError(driver.Logger(), kConstructor);
}

CRedHERONFunc::~CRedHERONFunc() {
    CRedHERONFunc::Cleanup();  // for a variant whose constructor has failed
}

void CRedHERONFunc::WarnUnsupported(const char* function, const char* feature) const {
    Logger().logWarning(
        "%s: WARNING: The %s feature is currently unsupported by this device. A firmware update will fix this.\n",
        function, feature);
}

// Always throws. The text is escaped before both uses, so the log and the client see the same
// words.
void CRedHERONFunc::ThrowSetUpFailure(const GenICam::GenericException& exception, const char* function) const {
    const std::string text = ReplaceXMLReservedChars(exception.GetDescription());
    Logger().logError("%s: GenICam API exception: %s.\n", function, text.c_str());
    throw EInternalError(text);
}

// Makes the tree start out as the camera stands. A property or node that is missing is passed
// over, and the property keeps its default.
void CRedHERONFunc::InitBaseSetting(ComponentRef baseSetting) {
    const ComponentRef camera = baseSetting.ChildAt(SettingEntry::Camera);
    const ComponentRef aoi = camera.ChildAt(CameraEntry::Aoi);
    AdoptNumber(aoi.ChildAt(AoiEntry::W), StandardFeatures().width);
    AdoptNumber(aoi.ChildAt(AoiEntry::H), StandardFeatures().height);
    AdoptNumber(aoi.ChildAt(AoiEntry::X), m_nodes.offsetX);
    AdoptNumber(aoi.ChildAt(AoiEntry::Y), m_nodes.offsetY);
    if (const ComponentRef gain = camera.ChildAt(CameraEntry::Gain); gain && GenApi::IsReadable(m_nodes.gain)) {
        for (int index = 0; index < std::ssize(m_gainSelectorValues); ++index) {
            // The gain node shows the selected channel, so the selector moves before each read. It
            // is left on the last channel.
            SetIntegerNodeIfWritable(m_nodes.gainSelector, m_gainSelectorValues[index]);
            // Only a differing value is written, for the same reason as in AdoptValue: an
            // untouched property keeps following its template.
            if (const double value = m_nodes.gain->GetValue(); value != gain.ReadDouble(index)) {
                gain.WriteDouble(value, index);
            }
        }
    }
    AdoptNumber(camera.ChildAt(CameraEntry::Expose), m_nodes.exposureTime);
    AdoptChoice(camera.ChildAt(CameraEntry::PixelClock), m_nodes.pixelClock);
    AdoptChoice(camera.ChildAt(CameraEntry::TestMode), m_nodes.testImage);
    RefreshSettingCustom(camera);
}

CGigEFuncBase::CData& CRedHERONFunc::ReadCommonSettings(const CProcHead& request) {
    const ComponentRef camera = CameraListOf(request.Setting());
    const ComponentRef aoi = camera.ChildAt(CameraEntry::Aoi);
    CData& data = DataOf(request);
    // Cleared first, or chunks enabled for an earlier use of this data would remain in the set.
    SensorSettingsBlock& settings = data.settings = {};
    settings.aoiX = aoi.ChildAt(AoiEntry::X).ReadInt();
    settings.aoiY = aoi.ChildAt(AoiEntry::Y).ReadInt();
    settings.aoiWidth = aoi.ChildAt(AoiEntry::W).ReadInt();
    settings.aoiHeight = aoi.ChildAt(AoiEntry::H).ReadInt();
    for (int index = 0; index < std::ssize(m_gainSelectorValues); ++index) {
        // The index is the position in m_gainSelectorValues, the same order in which
        // InitBaseSetting filled the property.
        settings.gain_dB[index] = camera.ChildAt(CameraEntry::Gain).ReadDouble(index);
    }
    settings.offset_pc = ReadDoubleOr(camera.ChildAt(CameraEntry::Offset), 0.0);
    settings.pixelClock_KHz = ReadIntOr(camera.ChildAt(CameraEntry::PixelClock), 0);
    BinningModeToDeviceValues(camera.ChildAt(CameraEntry::BinningMode).ReadInt(), settings);
    settings.testMode = camera.ChildAt(CameraEntry::TestMode).ReadInt();
    settings.triggerInterface = camera.ChildAt(CameraEntry::TriggerInterface).ReadInt();
    settings.triggerMode = camera.ChildAt(CameraEntry::TriggerMode).ReadInt();
    settings.imageRequestTimeout_ms = camera.ChildAt(CameraEntry::ImageRequestTimeout).ReadInt();
    CollectEnabledRequestInfo(request, settings);
    // -1 marks a missing property. 0 would not do for the mode, as it is cemStandard.
    data.exposeMode = ReadIntOr(camera.ChildAt(CameraEntry::ExposeMode), -1);
    data.expose_us = ReadIntOr(camera.ChildAt(CameraEntry::Expose), -1);
    return data;
}

void CRedHERONFunc::CollectEnabledRequestInfo(const CProcHead& request, SensorSettingsBlock& settings) const {
    for (const ComponentRef infoSwitch : request.Setting().EntryAt(SettingEntry::RequestInfo).Children()) {
        const auto* pChunk = static_cast<const RequestChunkRecord*>(infoSwitch.GetComponentUserData());
        // A switch without a record does not stand for a chunk of the camera, and is skipped.
        if (pChunk != nullptr && infoSwitch.ReadBool()) {
            settings.enabledChunks.insert(pChunk->selectorValue);
        }
    }
    // The basic chunks come along only when another is wanted. With Timestamp alone switched on,
    // the set holds Timestamp, PixelFormat and Image, if the camera has them; with nothing on, it
    // stays empty.
    if (!settings.enabledChunks.empty()) {
        settings.enabledChunks.insert(m_basicChunks.begin(), m_basicChunks.end());
    }
}

void CRedHERONFunc::RegisterAdditionalRequestProperties(ComponentRef requestTemplate, RequestInfoTable& table) {
    constexpr const char* kFunction = "kq::CRedHERONFunc::RegisterAdditionalRequestProperties";
    if (!ChunkFeatures().IsChunkControlAvailable()) {
        return;
    }
    // A failure here costs the chunk switches, not the whole request. The inner try narrows that
    // to a single chunk, so the others are still registered.
    try {
        const ComponentRef info = requestTemplate.ChildAt(RequestEntry::Info);
        int position = static_cast<int>(RequestInfoEntry::ChunkData);
        Adapter().CreateChunkInfoFeatures(info, position);
        const bool chunkMode = ChunkFeatures().modeActive->GetValue();
        for (const std::string& name : ChunkFeatures().selector->GetSymbolics()) {
            try {
                // The position advances even when a chunk fails or takes over a switch of the
                // driver, so positions may have gaps.
                RegisterChunk(name, ++position, info, chunkMode, table);
            } catch (...) {
                LogCurrentFailure(Logger(), kFunction);
            }
        }
    } catch (...) {
        LogCurrentFailure(Logger(), kFunction);
    }
}

void CRedHERONFunc::RegisterChunk(const std::string& name, int position, ComponentRef info, bool chunkMode,
                                  RequestInfoTable& table) {
    const GigEChunkFeatures& chunks = ChunkFeatures();
    // Has to come before the enable node is used below, since that node belongs to the selected
    // chunk.
    SetTextIfWritable(chunks.selector, name);
    // Its address goes into the tree as user data, so the record must stay where it is while later
    // ones are added.
    RequestChunkRecord& record = m_chunkRecords.emplace_back();
    record.selectorValue = chunks.selector->GetEntryByName(name)->GetValue();
    if (name == "PixelFormat" || name == "Image") {
        m_basicChunks.push_back(record.selectorValue);
    }
    RequestInfoSwitch infoSwitch{.name = name,
                                 .flags = AccessFlags(GenApi::IsWritable(chunks.enable)),
                                 .on = chunkMode && chunks.enable->GetValue(),
                                 .userData = &record};
    if (name == "Timestamp" || name == "VideoChannel") {  // the driver has switches for these already
        position = static_cast<int>(name == "Timestamp" ? RequestInfoEntry::TimeStamp : RequestInfoEntry::VideoChannel);
        // The driver's name is kept, since the entry as a whole is replaced below. A missing entry
        // makes at() throw, which the caller logs before it goes on to the next chunk.
        infoSwitch.name = table.at(position).name;
        info.ChildAt(position).SetUserData(&record);
    }
    table[position] = std::move(infoSwitch);
}

void CRedHERONFunc::UpdateAutoControlFeatures(ComponentRef mode, ComponentRef gainSwitch, ComponentRef exposeSwitch) {
    for (const ComponentRef property : {mode, gainSwitch, exposeSwitch}) {
        // A client that opened the camera without control can see these but not change them.
        property.SetWritable(Device().HasControlAccess());
    }
}

void CRedHERONFunc::OnImageCaptured(CProcHead& request) {
    RunAutoControl(request, Driver().RequestCount());
}

// Repeats a discovery on each adapter until a camera with the same serial number answers. The
// limit is tested only after a full round, so there is at least one round, and the wait can
// overrun by the length of one.
int CRedHERONFunc::WaitForDeviceAfterReset() const {
    constexpr uint32_t kDiscoveryTime_ms = 1100;
    const std::string serial = Device().Entry(DeviceEntry::Serial).ReadString();
    // In seconds, to match the timer: 5000 ms become 5.0.
    const double limit_s = ReadDriverConfiguration().deviceResetTimeout_ms / 1000.0;
    GigEVision::GigEVisionClient client(Logger());
    const CTimer timer;
    do {
        // Listed anew in each round, as an adapter may vanish and return with the camera's link.
        const std::vector<NetworkAdapterInfo> adapters = GetNetworkAdapters();
        for (const NetworkAdapterInfo& adapter : adapters) {
            const os::AdapterAddress& own = adapter.addresses.front();
            const auto cameras =
                client.DiscoverDevices(kDiscoveryTime_ms, IPToString(own.address), IPToString(own.mask), false);
            // Compared by serial number alone, because the camera may have a different address
            // after the reset.
            if (std::ranges::count(cameras, serial, &GigEVision::DiscoveryAck::serialNumber) != 0) {
                return errNone;
            }
        }
        if (adapters.empty()) {  // the link may be down for as long as the camera is
            // Without adapters nothing else in the round takes time, and the loop would spin until
            // the limit.
            Sleep(kDiscoveryTime_ms);
        }
    } while (timer.Elapsed() < limit_s);
    return errTimeout;
}

}  // namespace kq
