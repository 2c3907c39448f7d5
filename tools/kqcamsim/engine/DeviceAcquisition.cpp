// What the standard features make a camera do. A feature that a model's description lacks is passed over.

#include <limits>

#include "kqcamsim/engine/Device.h"

namespace kq::sim {
namespace {

// Turns the camera's registers into a stream of frames, one counter set per head. A start command
// grants each head a number of frames, the deadline of a head then tells when its next one is due,
// and taking that frame copies the registers into a Shot and moves the head's counters on. Payload
// size reads and real frames go through the same snapshot function, so the announced size follows
// the same registers as the frame. Stopping clears the grants and the waiting triggers, while
// frame numbers run on.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// The value passes through a double, so integers above 2^53 may be rounded. Callers that need such
// a value exactly must not fetch it this way.
double ValueOr(const RegisterFile& registers, const std::string& name, double otherwise, std::uint32_t index = 0) {
    return registers.Has(name) ? registers.GetFloat(name, index) : otherwise;
}

void FillIfPresent(RegisterFile& registers, const std::string& name, double value) {
    if (registers.Has(name)) {
        registers.Fill(name, value);
    }
}

/// Refuses a size or an offset with which the area would leave the sensor.
void KeepAreaOnSensor(RegisterFile& registers, const char* written, const char* other, const char* limit) {
    if (registers.Has(written)) {
        registers.BeforeWrite(written, [&registers, other, limit](const RegisterWrite& write) {
            // Adds the value about to be written to the other register's present value. With a
            // limit of 1920 and an offset of 200, a width of 1720 passes and 1721 is refused, so a
            // client that wants the full width has to lower the offset first.
            const double end = static_cast<double>(write.Integer()) + ValueOr(registers, other, 0, write.index);
            // Without a limit register the sum is compared with itself and passes.
            return end <= ValueOr(registers, limit, end, write.index) ? gev::Status::Success
                                                                      : gev::Status::InvalidParameter;
        });
    }
}

}  // namespace

void Device::BootImageFeatures() {
    for (const Axis& axis : kAxes) {
        // Size, limit and sensor extent all start from the one configured value, so the camera
        // boots with its full area selected.
        for (const char* name : {axis.size, axis.limit, axis.sensor}) {
            FillIfPresent(m_registers, name, m_config.*axis.configured);
        }
        // Both registers of the pair need a guard, since either write alone can push the area over
        // the edge.
        KeepAreaOnSensor(m_registers, axis.size, axis.offset, axis.limit);
        KeepAreaOnSensor(m_registers, axis.offset, axis.size, axis.limit);
    }
    FillIfPresent(m_registers, "PixelFormat", FindPixelFormat(m_config.format).code);
    FillIfPresent(m_registers, "AcquisitionFrameRate", m_config.fps);
    if (m_registers.Has("PayloadSize")) {
        // Worked out at each read, because the size depends on the area, the pixel format and the
        // enabled chunks, which a client may change at any time. Every head has an entry of its
        // own.
        m_registers.OnRead("PayloadSize", [this] {
            for (std::uint32_t head = 0; head < m_registers.Find("PayloadSize").count; ++head) {
                m_registers.Set("PayloadSize", static_cast<std::int64_t>(CurrentShot(head).PayloadSize()), head);
            }
        });
    }
}

void Device::HookAcquisition() {
    // The inner lambda outlives this call, so it captures the action by value and not the local
    // parameters by reference. The hooks also hold this device's address, so it has to stay in
    // place while they can run.
    const auto onCommand = [this](const char* name, void (Device::*action)()) {
        if (m_registers.Has(name)) {
            m_registers.OnWrite(name, [this, action](const RegisterWrite& write) {
                // The register is cleared before the action runs, so the action already finds the
                // command register at 0.
                m_registers.SetWord(write.address, 0);  // done
                (this->*action)();
            });
        }
    };
    onCommand("AcquisitionStart", &Device::StartAcquisition);
    onCommand("AcquisitionStop", &Device::StopAcquisition);
    onCommand("TriggerSoftware", &Device::Trigger);
}

// A mode other than SingleFrame and MultiFrame grants frames without end. MultiFrame without a
// frame count register grants one.
void Device::StartAcquisition() {
    std::uint64_t count = kUnlimited;
    if (m_registers.Is("AcquisitionMode", "SingleFrame")) {
        count = 1;
    } else if (m_registers.Is("AcquisitionMode", "MultiFrame")) {
        count = static_cast<std::uint64_t>(ValueOr(m_registers, "AcquisitionFrameCount", 1));
    }
    for (Head& head : m_heads) {
        // Only an idle head gets a fresh due time and, if so configured, the first block id again.
        // A start during a running acquisition changes just the number of frames left: two quick
        // SingleFrame starts leave 2, while a MultiFrame start of 5 with 3 left sets 5.
        if (head.framesLeft == 0) {
            head.nextFrameAt = Clock::now();
            head.nextBlock = m_config.restartsBlockIds ? m_config.firstBlockId : head.nextBlock;
        }
        // Single frames that are asked for in quick succession add up.
        head.framesLeft = count == 1 && head.framesLeft != kUnlimited ? head.framesLeft + 1 : count;
    }
}

// Triggers that were not used yet are dropped, or they would release frames right after the next
// start. The epoch goes up even if no head was running.
void Device::StopAcquisition() {
    ++m_acquisitionEpoch;
    for (Head& head : m_heads) {
        head.framesLeft = 0;
        head.triggers = 0;
    }
}

bool Device::IsAcquiring() const {
    return std::ranges::any_of(m_heads, [](const Head& head) { return head.framesLeft > 0; });
}

void Device::Trigger() {
    for (Head& head : m_heads) {
        // A trigger counts only for a head that has frames left and a model that waits for
        // triggers; otherwise it is lost, not saved. Counted triggers add up, so three in a row
        // release up to three frames.
        head.triggers += head.framesLeft > 0 && m_model->WaitsForTrigger(*this) ? 1 : 0;
    }
    NotifyChanged();
}

void Device::SetInput(const std::string& line, bool high) {
    const auto index = static_cast<std::uint32_t>(m_registers.Find("LineSelector").choices.at(line));
    // The old level has to be read before the new one is stored, or no change would ever be seen.
    const bool changes = (m_registers.Get("LineStatus", index) != 0) != high;
    m_registers.Set("LineStatus", high ? 1 : 0, index);
    // Trigger settings are looked up under the FrameStart entry of the selector, or under entry 0
    // if the selector has none.
    const auto frameStart =
        static_cast<std::uint32_t>(m_registers.ValueOf("TriggerSelector", "FrameStart").value_or(0));
    const auto waitsFor = [&](const char* name) { return m_registers.Is("TriggerActivation", name, frameStart); };
    // Level activation is treated like an edge: going high under LevelHigh gives one trigger, and
    // holding the line high gives no more.
    if (changes && m_registers.Is("TriggerSource", line, frameStart) &&
        (waitsFor("AnyEdge") || waitsFor(high ? "RisingEdge" : "FallingEdge") ||
         waitsFor(high ? "LevelHigh" : "LevelLow"))) {
        Trigger();
    }
}

double Device::FrameRate() const {
    return ValueOr(m_registers, "AcquisitionFrameRate", m_config.fps);
}

os::Deadline Device::NextShotAt(std::uint32_t index) {
    const Head& head = m_heads[index];
    // A head with nothing left to send, or without a route, has no deadline.
    if (head.framesLeft == 0 || !RouteOf(index)) {
        return os::kNoDeadline;
    }
    // In trigger mode the frame rate plays no part: a waiting trigger makes the frame due at once,
    // whatever nextFrameAt says.
    if (m_model->WaitsForTrigger(*this)) {
        return head.triggers > 0 ? os::Deadline() : os::kNoDeadline;
    }
    return head.nextFrameAt;
}

// Takes a snapshot without moving any counter, so it may be called for a size alone. Registers are
// read at the head's index, with the configuration as fallback.
Shot Device::CurrentShot(std::uint32_t head) {
    const auto value = [&](const char* name, std::uint32_t otherwise) {
        return static_cast<std::uint32_t>(ValueOr(m_registers, name, otherwise, head));
    };
    gev::PayloadType type = gev::PayloadType::Image;
    if (value("ChunkModeActive", 0) != 0) {
        // Extended chunks need both a camera configured for them and the client's bit in the
        // stream configuration register.
        const bool isExtended = m_config.extendedChunks && (value("GevSCCFG", 0) & gev::kExtendedChunksBit) != 0;
        type = isExtended ? gev::PayloadType::ExtendedChunks : gev::PayloadType::Chunks;
    }
    // Given time stamps are used in turn and start over: with three of them, a nextTimestamp of 4
    // picks the second, as 4 % 3 is 1. Without any, the device's own clock is read.
    Shot shot{
        .head = head,
        .number = m_heads[head].framesTaken,
        .block = m_heads[head].nextBlock,
        .leader = {.type = type,
                   .timestamp =
                       m_timestamps.empty() ? Ticks() : m_timestamps[m_heads[head].nextTimestamp % m_timestamps.size()],
                   .pixelFormat = value("PixelFormat", FindPixelFormat(m_config.format).code),
                   .width = value("Width", m_config.width),
                   .height = value("Height", m_config.height),
                   .offsetX = value("OffsetX", 0),
                   .offsetY = value("OffsetY", 0),
                   .paddingX = m_config.linePadding},
        .sensorWidth = value("WidthMax", m_config.width),
        .sensorHeight = value("HeightMax", m_config.height),
        .exposureUs = ValueOr(m_registers, "ExposureTime", kNominalExposureUs, head),
        .gainDb = ValueOr(m_registers, "Gain", 0, head)};
    // The model has its say before the chunks are built, because they report the shot's values and
    // its payload type decides whether there are any.
    m_model->Adjust(*this, shot);
    if (gev::HoldsChunks(shot.leader.type)) {
        AddChunks(shot);
    }
    return shot;
}

Shot Device::TakeShot(std::uint32_t index) {
    // Must come before the counters move, or the frame would carry the number, block id and time
    // stamp of its successor.
    Shot shot = CurrentShot(index);
    Head& head = m_heads[index];
    if (!m_images.empty()) {
        // Each head goes through the images at its own pace and starts over after the last.
        shot.image = m_images[head.nextImage++ % m_images.size()];
    }
    ++head.nextTimestamp;
    ++head.framesTaken;
    head.nextBlock = gev::NextId(head.nextBlock);
    head.framesLeft -= head.framesLeft == kUnlimited ? 0 : 1;
    // Free-running frames have no trigger to use up, so the count stays at 0.
    head.triggers -= head.triggers > 0 ? 1 : 0;
    // The rate is kept over small delays; a long one is not made up for with a burst.
    constexpr std::chrono::milliseconds kLongestArrears{20};
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / FrameRate()));
    const auto now = Clock::now();
    // At 50 frames per second the period is 20 ms. A frame taken 5 ms late puts the next one 15 ms
    // from now; one taken 100 ms late counts as 20 ms late, so the next is due now. A due time
    // still ahead, as can happen with triggers, is pulled back to now first.
    head.nextFrameAt = std::clamp(head.nextFrameAt, now - kLongestArrears, now) + period;
    RaiseFrameEvents(shot);
    return shot;
}

void Device::AddChunks(Shot& shot) const {
    if (!m_registers.Has("ChunkSelector")) {
        return;
    }
    for (const auto& [name, index] : m_registers.Find("ChunkSelector").choices) {
        const auto chunk = m_description.chunks.find("Chunk" + name);
        // A selector entry that the description has no chunk for is left out, as is one switched
        // off. Without a ChunkEnable register, chunks count as on.
        if (chunk == m_description.chunks.end() || ValueOr(m_registers, "ChunkEnable", 1, index) == 0) {
            continue;
        }
        const Feature& feature = chunk->second;
        Bytes data;
        os::ByteWriter writer(data, gev::kWireOrder);
        if (feature.isFloat) {
            writer.F64(ChunkValue(name, shot));
        } else {  // a double cannot hold every time stamp
            writer.Unsigned(
                name == "Timestamp" ? shot.leader.timestamp : static_cast<std::int64_t>(ChunkValue(name, shot)),
                feature.size);
        }
        // The feature's address serves as the chunk's id.
        shot.chunks.push_back({feature.address, std::move(data)});
    }
}

/// What the frame itself tells, or else the feature of that name.
double Device::ChunkValue(const std::string& name, const Shot& shot) const {
    const gev::Leader& leader = shot.leader;
    // The shot's values come first because the model may have adjusted them, and the registers may
    // have changed by the time they are read.
    const std::map<std::string_view, double> ofFrame = {
        {"Width", leader.width},     {"Height", leader.height},           {"OffsetX", leader.offsetX},
        {"OffsetY", leader.offsetY}, {"PixelFormat", leader.pixelFormat}, {"ExposureTime", shot.exposureUs},
        {"Gain", shot.gainDb},       {"VideoChannel", shot.head},         {"FrameID", shot.block},
    };
    return ofFrame.contains(name) ? ofFrame.at(name) : ValueOr(m_registers, name, 0, shot.head);
}

void Device::RaiseFrameEvents(const Shot& shot) {
    for (const char* name : {"FrameStart", "ExposureEnd"}) {
        const auto index = m_registers.ValueOf("EventSelector", name);
        // Notification is set per event, so the selector's entry is the index. An event that the
        // selector offers must also be in the description, since its id is looked up without a
        // fallback.
        if (index && m_registers.Is("EventNotification", "On", *index)) {
            RaiseEvent({.id = m_description.events.at(name),
                        .channel = static_cast<std::uint16_t>(shot.head),
                        .block = shot.block,
                        .timestamp = shot.leader.timestamp});
        }
    }
}

// Shots already taken share ownership of their image, so they outlast the clearing of this list.
// An empty list brings back the painted chart, unless the model sets an image.
void Device::Serve(std::vector<Bytes> images) {
    m_images.clear();
    for (Bytes& image : images) {
        m_images.push_back(std::make_shared<const Bytes>(std::move(image)));
    }
    for (Head& head : m_heads) {
        head.nextImage = 0;
    }
}

// An empty list returns to the device's own clock. Each head starts again at the first stamp.
void Device::StampFrames(std::vector<std::uint64_t> timestamps) {
    m_timestamps = std::move(timestamps);
    for (Head& head : m_heads) {
        head.nextTimestamp = 0;
    }
}

}  // namespace kq::sim
