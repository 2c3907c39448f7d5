#include "producer/Module.h"

#include <sstream>
#include <utility>

namespace kq::producer {
namespace {

constexpr std::uint64_t kDescriptionAddress = 0x100000;

[[noreturn]] void ThrowInvalidAddress() {
    throw Error(GC_ERR_INVALID_ADDRESS, "the module has no such register");
}

void CopyPart(os::ByteView whole, std::uint64_t offset, std::span<std::uint8_t> part) {
    os::ByteReader reader(whole, std::endian::native);
    reader.Skip(offset);
    std::ranges::copy(reader.Bytes(part.size()), part.begin());
    if (!reader.Ok()) {
        ThrowInvalidAddress();
    }
}

}  // namespace

void Module::OfferFeatures(const std::vector<FeatureCategory>& categories) {
    for (const FeatureCategory& category : categories) {
        m_features.insert(m_features.end(), category.features.begin(), category.features.end());
    }
    m_description = DescribeModule(Traits(), categories);
    m_description.resize(gev::RoundUpToWord(m_description.size()), '\n');
}

const Feature& Module::FeatureAt(std::uint64_t address) const {
    if (address / kFeatureSlotSize >= m_features.size()) {
        ThrowInvalidAddress();
    }
    return m_features[address / kFeatureSlotSize];
}

void Module::Read(std::uint64_t address, std::span<std::uint8_t> bytes, std::size_t& delivered) {
    if (address >= kDescriptionAddress) {
        CopyPart(os::AsBytes(m_description), address - kDescriptionAddress, bytes);
        delivered = bytes.size();  // a range is copied whole or not at all
        return;
    }
    const Feature& feature = FeatureAt(address);
    std::array<std::uint8_t, kFeatureSlotSize> slot{};  // a command reads as 0: it is done when its write returns
    os::ByteWriter writer(slot, Traits().order);
    if (feature.text) {
        writer.Text(feature.text(), slot.size() - 1);
    } else if (feature.number) {
        writer.U64(feature.number());
    }
    CopyPart(slot, address % kFeatureSlotSize, bytes);
    delivered = bytes.size();
}

void Module::Write(std::uint64_t address, os::ByteView bytes, std::size_t& taken) {
    const Feature& feature = FeatureAt(address);
    if (address % kFeatureSlotSize != 0 || bytes.size() != kNumberRegisterSize) {
        ThrowInvalidAddress();
    }
    if (feature.execute) {
        feature.execute();
    } else if (feature.set) {
        feature.set(os::ByteReader(bytes, Traits().order).U64());
    } else {
        throw Error(GC_ERR_ACCESS_DENIED, std::string(feature.name) + " is read-only");
    }
    taken = bytes.size();  // a feature takes its value whole or not at all
}

std::vector<std::string> Module::Urls() {
    std::ostringstream url;
    url.imbue(std::locale::classic());
    url << "local:" << Traits().model << '_' << Traits().module << ".xml;" << std::hex << kDescriptionAddress << ';'
        << m_description.size();
    return {url.str()};
}

std::shared_ptr<EventQueue> Module::OfferEvent(EVENT_TYPE type, std::size_t capacity) {
    return m_events[type].queue = std::make_shared<EventQueue>(type, capacity);
}

Module::EventSlot& Module::SlotOf(EVENT_TYPE type) {
    const auto slot = m_events.find(type);
    if (slot == m_events.end()) {
        throw Error(GC_ERR_NOT_IMPLEMENTED, "the module has no events of type " + std::to_string(type));
    }
    return slot->second;
}

Handle Module::RegisterEvent(EVENT_TYPE type) {
    const std::lock_guard lock(m_registrationLock);
    EventSlot& slot = SlotOf(type);
    if (slot.registration != nullptr) {
        throw Error(GC_ERR_RESOURCE_IN_USE, "the event is already registered");
    }
    return slot.registration = HandleTable::Instance().Add(std::make_shared<Event>(slot.queue), GetHandle());
}

void Module::UnregisterEvent(EVENT_TYPE type) {
    const std::lock_guard lock(m_registrationLock);
    EventSlot& slot = SlotOf(type);
    if (slot.registration == nullptr) {
        throw Error(GC_ERR_NOT_AVAILABLE, "the event is not registered");
    }
    HandleTable::Instance().Close(std::exchange(slot.registration, nullptr));
}

}  // namespace kq::producer
