#pragma once

#include "producer/Event.h"
#include "producer/ModuleDescription.h"

namespace kq::producer {

/// A system, interface, device or stream: the port of its own features, and a source of events.
/// The derived constructor declares both; after that any thread may call anything.
class Module : public Port {
public:
    using Port::Port;

    const std::string& Id() const { return Traits().id; }

    void Read(std::uint64_t address, std::span<std::uint8_t> bytes, std::size_t& delivered) override;
    void Write(std::uint64_t address, os::ByteView bytes, std::size_t& taken) override;
    std::vector<std::string> Urls() override;

    Handle RegisterEvent(EVENT_TYPE type);
    void UnregisterEvent(EVENT_TYPE type);

protected:
    void OfferFeatures(const std::vector<FeatureCategory>& categories);
    std::shared_ptr<EventQueue> OfferEvent(EVENT_TYPE type, std::size_t capacity = EventQueue::kUnbounded);

private:
    struct EventSlot {
        std::shared_ptr<EventQueue> queue;
        Handle registration = nullptr;
    };

    const Feature& FeatureAt(std::uint64_t address) const;
    EventSlot& SlotOf(EVENT_TYPE type);

    std::vector<Feature> m_features;
    std::string m_description;
    std::mutex m_registrationLock;
    std::map<EVENT_TYPE, EventSlot> m_events;
};

}  // namespace kq::producer
