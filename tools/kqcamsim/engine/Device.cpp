/*
 * Keeps the state of a simulated GigE Vision camera and carries out register commands on it. Boot
 * builds the register file from the configuration, the description and the model, and hooks on
 * single registers turn writes into changes of state. Nothing here runs on a timer: restarts and
 * heartbeat time-outs take effect in CatchUp, which runs whenever the lock is taken or a wait
 * ends. Commands enter through Read and Write, and what they leave to be done elsewhere (test
 * packets, events, a delay) is queued until a Take function collects it.
 */
#include "kqcamsim/engine/Device.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "kqcamsim/engine/Bootstrap.h"
#include "kqcamsim/engine/Zip.h"

namespace kq::sim {
namespace {

namespace At = gev::Bootstrap;
namespace PrivilegeBit = gev::PrivilegeBit;
using gev::Status;

constexpr std::uint32_t kDescriptionAddress = 0x800000;
constexpr std::uint32_t kLargestSide = 65535;
constexpr std::uint64_t kLargestSensor = 1 << 28;
constexpr double kLowestFps = 0.01;
constexpr double kHighestFps = 1e6;
constexpr std::size_t kMostLoggedWrites = 100'000;
constexpr std::size_t kMostWaitingEvents = 256;

// Runs in the constructor's initializer list, so a bad configuration throws before the model and
// the description are made from it.
CameraConfig Checked(CameraConfig config) {
    FindPixelFormat(config.format);
    if (std::min(config.width, config.height) < 1 || std::max(config.width, config.height) > kLargestSide ||
        std::uint64_t{config.width} * config.height > kLargestSensor) {
        throw std::invalid_argument("the size of the sensor is out of range");
    }
    // Written as a negated range so that NaN is refused too: both comparisons are false for it,
    // whereas testing for "too low or too high" would let it pass.
    if (!(config.fps >= kLowestFps && config.fps <= kHighestFps)) {
        throw std::invalid_argument("the frame rate is out of range");
    }
    // A missing serial number counts as empty and passes, since CompleteIdentity fills it in.
    if (config.identity.serial.value_or("").size() > gev::kShortNameSize) {
        throw std::invalid_argument("a serial number has at most 16 characters");
    }
    return config;
}

// Values given in the configuration win; the rest come from the address or the model, so the same
// address gives the same identity in every run. The masked address 0x1A becomes the serial number
// SIM00001A.
void CompleteIdentity(Identity& identity, const ModelTraits& model, os::Ipv4 address) {
    char serial[gev::kShortNameSize] = {};
    std::snprintf(serial, sizeof(serial), "SIM%06X", address & ~os::kLoopbackMask);
    identity.serial = identity.serial.value_or(serial);
    const os::ByteView serialBytes = os::AsBytes(*identity.serial);
    // The serial number must be settled first, because its checksum picks the MAC address within
    // the model's range. Different serial numbers can land on the same one. The argument of
    // value_or is computed even when a MAC address is given, so macCount must not be zero.
    identity.mac =
        identity.mac.value_or(model.firstMac + crc32_z(0, serialBytes.data(), serialBytes.size()) % model.macCount);
    identity.manufacturer = identity.manufacturer.value_or(model.manufacturer);
    identity.modelName = identity.modelName.value_or(model.modelName);
    identity.version = identity.version.value_or(model.version);
    identity.manufacturerInfo = identity.manufacturerInfo.value_or(model.manufacturerInfo);
}

}  // namespace

Device::Device(CameraConfig config, os::Ipv4 address)
    : m_config(Checked(std::move(config))),
      m_model(MakeModel(m_config.model)),
      m_description(Describe(m_model->Traits(), m_config)),
      m_heads(m_model->Traits().heads) {
    // Address and identity must be complete before Boot, which hands the configuration to
    // DefineBootstrap.
    m_config.address = address;
    CompleteIdentity(m_config.identity, m_model->Traits(), address);
    Boot();
}

Device::Locked Device::Lock() {
    Locked locked{std::unique_lock(m_lock), this};
    CatchUp();
    return locked;
}

// The lock is released while waiting and held again on return. A wait can end without a change, so
// callers must check their condition again.
void Device::Wait(Locked& locked, os::Deadline deadline) {
    m_changed.wait_until(locked.lock, deadline);
    CatchUp();
}

void Device::CatchUp() {
    // The boot happens at the first lock or wake-up after the downtime has passed, and ticks count
    // from that moment.
    if (m_bootAt && Clock::now() >= *m_bootAt) {
        Boot();
    }
    // The time-out is read from its register each time, so a new value applies at once. With 3000
    // ms, the controller is dropped only once more than 3000 ms have passed since its last
    // command.
    if (m_controller && !HasEnabled(gev::ConfigurationBit::HeartbeatDisable) &&
        Clock::now() - m_lastHeartbeat > std::chrono::milliseconds(m_registers.Word(At::HeartbeatTimeout))) {
        SetController(std::nullopt, 0);
    }
}

// Registers stay as they are until Boot replaces them; until then a set m_bootAt makes IsReachable
// false. Another call during the downtime replaces the time of the boot.
void Device::Restart(std::chrono::milliseconds downtime) {
    SetController(std::nullopt, 0);
    m_bootAt = Clock::now() + downtime;
}

void Device::Boot() {
    m_bootAt.reset();
    m_ticksOrigin = Clock::now();
    m_switchoverKey = 0;
    // The register file starts empty, so everything below has to define its registers and hook
    // them again at each boot.
    m_registers = {};
    DefineBootstrap(m_registers, m_config, m_heads.size());
    for (const auto& [feature, initialValue] : m_description.registers) {
        // Addresses below At::End belong to DefineBootstrap, whose values must not be overwritten
        // by the description's.
        if (feature.address >= At::End) {
            m_registers.Define(feature);
            m_registers.Fill(feature.name, initialValue);
        }
    }
    // The channel epoch and source port are left alone in this loop, since they belong to the
    // streamers' side and not to the power cycle.
    for (Head& head : m_heads) {
        head.framesTaken = 0;
        head.nextBlock = m_config.firstBlockId;
    }
    PublishDescription();
    HookBootstrap();
    HookPacketSize();
    BootImageFeatures();
    HookAcquisition();
    // Comes last so that the model finds all registers defined and can change their values.
    m_model->Boot(*this);
}

void Device::PublishDescription() {
    std::string name = "kqcamsim_" + m_config.model + ".xml";
    Bytes content(m_description.xml.begin(), m_description.xml.end());
    if (m_config.zipDescription) {
        // The archive is made before the rename, so the file inside keeps its .xml name.
        content = Zip(name, content);
        name.replace(name.rfind('.'), std::string::npos, ".zip");
    }
    // The edit sees the final name and bytes, zipped or not. The size is taken afterwards, so the
    // edit may change the length.
    if (m_config.editDescription) {
        m_config.editDescription(name, content);
    }
    const auto size = static_cast<std::uint32_t>(content.size());
    // A host may read in whole pieces, past the end of the file.
    const auto readable = static_cast<std::uint32_t>(gev::RoundUpToWord(size) + gev::kLargestMemoryTransfer);
    m_registers.Define({.name = "DescriptionFile", .address = kDescriptionAddress, .size = readable});
    std::ranges::copy(content, m_registers.Memory("DescriptionFile").begin());

    char url[gev::kUrlSize] = {};
    // The URL gives address and size in hexadecimal without a prefix, and the size is that of the
    // content without padding: 1001 bytes end the URL in ";800000;3E9".
    std::snprintf(url, sizeof(url), "Local:%s;%X;%X", name.c_str(), kDescriptionAddress, size);
    m_registers.SetText("GevFirstURL", url);
}

void Device::HookBootstrap() {
    m_registers.OnWrite("DeviceUserID", [this](const RegisterWrite&) {
        m_config.identity.userName = m_registers.GetText("DeviceUserID");
    });
    m_registers.OnWrite("GevPrimaryApplicationSwitchoverKey", [this](const RegisterWrite& write) {
        m_switchoverKey = write.Integer() & 0xFFFF;
        m_registers.SetWord(write.address, 0);  // the key cannot be read back
    });
    m_registers.OnWrite("GevTimestampControl", [this](const RegisterWrite& write) {
        // Latch is handled before reset, so a write with both bits stores the old time and then
        // starts again from zero. Ticks are read once to keep both halves from the same instant: 5
        // s is 5,000,000,000 ns, stored as high 1 and low 705,032,704.
        if ((write.Integer() & gev::TimestampControlBit::Latch) != 0) {
            const std::uint64_t ticks = Ticks();
            m_registers.SetWord(At::TimestampHigh, ticks >> 32);
            m_registers.SetWord(At::TimestampLow, static_cast<std::uint32_t>(ticks));
        }
        if ((write.Integer() & gev::TimestampControlBit::Reset) != 0) {
            m_ticksOrigin = Clock::now();
        }
        m_registers.SetWord(write.address, 0);
    });
    // Any write counts, even of the same port, so a reopened channel can be told from the one
    // before.
    m_registers.OnWrite("GevSCPHostPort", [this](const RegisterWrite& write) { ++m_heads[write.index].channelEpoch; });
    m_registers.OnRead("GevSCSP", [this] {
        for (std::uint32_t channel = 0; channel < m_heads.size(); ++channel) {
            m_registers.Set("GevSCSP", m_heads[channel].sourcePort, channel);
        }
    });
    if (m_registers.Has("DeviceReset")) {
        m_registers.OnWrite("DeviceReset", [this](const RegisterWrite&) { Restart(m_model->Traits().resetDowntime); });
    }
}

/// Like a real camera it takes the nearest size that it can send, and sends no test packet of another size.
void Device::HookPacketSize() {
    m_registers.OnWrite("GevSCPSPacketSize", [this](const RegisterWrite& write) {
        namespace Bit = gev::PacketSizeBit;
        const std::uint32_t value = m_registers.Word(write.address);
        const std::uint32_t wanted = value & Bit::SizeMask;
        // With a largest packet of 1500, a wish for 9000 is stored as 1500 and fires no test
        // packet. The lower bound is applied last and so wins over the configured maximum.
        const std::uint32_t size = std::max(std::min(wanted, m_config.largestPacket), kSmallestPacket);
        // Of the flags only DoNotFragment is kept, so the request for a test packet does not stay
        // in the register.
        m_registers.SetWord(write.address, (value & Bit::DoNotFragment) | size);
        if ((value & Bit::FireTestPacket) != 0 && size == wanted && Offers(gev::CapabilityBit::TestPackets)) {
            m_testPacketRequests.push_back(write.index);
        }
    });
}

std::uint64_t Device::Ticks() const {
    return std::chrono::nanoseconds(Clock::now() - m_ticksOrigin).count();
}

bool Device::HasEnabled(std::uint32_t configurationBit) const {
    return (m_registers.Word(At::Configuration) & configurationBit) != 0;
}

void Device::NoteCommand(os::Endpoint sender) {
    if (sender == m_controller) {
        m_lastHeartbeat = Clock::now();
    }
}

// Only exclusive access shuts out other readers; under plain control anyone may read.
Status Device::Read(os::Endpoint sender, std::uint32_t address, std::span<std::uint8_t> bytes) {
    if (sender != m_controller && (m_registers.Word(At::Privilege) & PrivilegeBit::Exclusive) != 0) {
        return Status::AccessDenied;
    }
    return m_registers.Read(address, bytes);
}

Status Device::Write(os::Endpoint sender, std::uint32_t address, os::ByteView bytes) {
    // Handled before the check for the controller, because a host without control must be able to
    // ask for it. A longer write that starts here is treated like any other.
    if (address == At::Privilege && bytes.size() == gev::kWordSize) {
        return WritePrivilege(sender, os::ByteReader(bytes, gev::kWireOrder).U32());
    }
    if (sender != m_controller) {
        return Status::AccessDenied;
    }
    TakeTime(m_faults->writeDuration);
    const Status status =
        m_registers.Write(address, bytes, [this](const RegisterWrite& write) { return Admit(write); });
    NotifyChanged();
    return status;
}

Status Device::Admit(const RegisterWrite& write) {
    // A refusal matches the written address or the address found by the register's name alone.
    // Refused writes are not logged, and a stored status that is no error refuses nothing.
    for (const std::uint32_t address : {write.address, m_registers.AddressOf(write.name)}) {
        if (const auto refusal = m_refusals.find(address); refusal != m_refusals.end() && IsError(refusal->second)) {
            return refusal->second;
        }
    }
    if (m_writes.size() == kMostLoggedWrites) {
        m_writes.pop_front();
    }
    m_writes.push_back(write);
    return Status::Success;
}

Status Device::WritePrivilege(os::Endpoint sender, std::uint32_t value) {
    const bool takes = (value & PrivilegeBit::Held) != 0;
    const std::uint32_t current = m_registers.Word(At::Privilege);
    // The comparison is exact, so a controller with exclusive access cannot be replaced, even with
    // the right key.
    const bool switchesOver = takes && current == (PrivilegeBit::Control | PrivilegeBit::SwitchoverEnable) &&
                              value >> gev::kSwitchoverKeyShift == m_switchoverKey;
    if (m_controller && sender != m_controller && !switchesOver) {
        return Status::AccessDenied;
    }
    // Comes after the access check and before any change: a refusal leaves the present controller
    // in place.
    if (const Status status = Admit({At::Privilege, "GevCCP", 0, gev::EncodeWords({value})}); IsError(status)) {
        return status;
    }
    const std::uint32_t offered =
        PrivilegeBit::Held |
        (Offers(gev::CapabilityBit::Switchover) ? PrivilegeBit::SwitchoverEnable : PrivilegeBit::Held);
    // The mask drops the key and any bit that the camera does not offer. A value without a Held
    // bit gives up control.
    SetController(takes ? std::optional(sender) : std::nullopt, takes ? value & offered : 0);
    return Status::Success;
}

/// Without a controller the camera stops, and closes its channels.
void Device::SetController(std::optional<os::Endpoint> controller, std::uint32_t privilege) {
    m_controller = controller;
    // A new controller gets the full time-out from here.
    m_lastHeartbeat = Clock::now();
    m_registers.SetWord(At::Privilege, privilege);
    m_registers.SetWord(At::PrimaryAddress, controller.value_or(os::Endpoint{}).address);
    m_registers.SetWord(At::PrimaryPort, controller.value_or(os::Endpoint{}).port);
    if (controller) {
        return;
    }
    StopAcquisition();
    m_events.clear();
    for (const char* name :
         {"GevSCPHostPort", "GevSCCFG", "GevMCPHostPort", "GevGVCPConfiguration", "TLParamsLocked"}) {
        if (m_registers.Has(name)) {
            m_registers.Fill(name, 0);
        }
    }
}

std::chrono::milliseconds Device::TakeCommandDuration() {
    m_lastHeartbeat += m_commandDuration;  // the controller cannot be heard meanwhile
    return std::exchange(m_commandDuration, {});
}

std::vector<std::uint32_t> Device::TakeTestPacketRequests() {
    return std::exchange(m_testPacketRequests, {});
}

void Device::RaiseEvent(gev::DeviceEvent event) {
    const bool isOffered = Offers(event.data.empty() ? gev::CapabilityBit::Event : gev::CapabilityBit::EventData);
    // When the queue is full the new event is dropped and the waiting ones are kept.
    if (isOffered && m_registers.Word(At::MessagePort) != 0 && m_events.size() < kMostWaitingEvents) {
        m_events.push_back(std::move(event));
        m_eventSignal.Raise();
    }
}

std::optional<gev::DeviceEvent> Device::TakeEvent() {
    // The queue can be empty despite a raised signal, since losing the controller clears it.
    if (m_events.empty()) {
        return std::nullopt;
    }
    gev::DeviceEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

void Device::SetSourcePort(std::uint32_t channel, std::uint16_t port) {
    m_heads[channel].sourcePort = port;
}

// The route is a snapshot of the registers; a holder can compare its epoch with a later one to
// notice that the channel was written to again.
std::optional<StreamRoute> Device::RouteOf(std::uint32_t channel) const {
    const auto word = [&](gev::StreamRegister which) { return m_registers.Word(gev::AddressOf(which, channel)); };
    const auto port = static_cast<std::uint16_t>(word(gev::StreamRegister::Port));
    if (port == 0) {
        return std::nullopt;
    }
    return StreamRoute{.destination = {word(gev::StreamRegister::Destination), port},
                       .packetSize = word(gev::StreamRegister::PacketSize) & gev::PacketSizeBit::SizeMask,
                       .packetDelay = std::chrono::nanoseconds(word(gev::StreamRegister::PacketDelay)),
                       .epoch = m_heads[channel].channelEpoch};
}

// Returns the log oldest first and leaves it empty, so each write is handed out once.
std::vector<RegisterWrite> Device::TakeWrites() {
    const std::deque<RegisterWrite> writes = std::exchange(m_writes, {});
    return {writes.begin(), writes.end()};
}

}  // namespace kq::sim
