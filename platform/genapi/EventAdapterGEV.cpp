/*
 * Cuts a big-endian event message into events and attaches each to the ports that serve its id.
 * The whole message is split before the first delivery, so a malformed one throws without changing
 * a port. The events are views into the caller's message; the ports are told to copy them.
 */
#include "genapi/EventAdapterGEV.h"

#include "genapi/detail/NodeMap.h"
#include "genapi/detail/PortNode.h"

namespace GenApi {
namespace {

using detail::Bytes;
using kq::os::ByteReader;

constexpr uint8_t kCommandKey = 0x42;
constexpr uint8_t kExtendedIdFlag = 0x10;
constexpr uint16_t kEventCommand = 0x00C0;
constexpr uint16_t kEventDataCommand = 0x00C2;
constexpr size_t kEventSize = 16;
constexpr size_t kExtendedEventSize = 24;

struct Event {
    uint16_t id;
    Bytes bytes;
};

std::vector<Event> SplitIntoEvents(Bytes message) {
    ByteReader header(message, std::endian::big);
    const uint8_t key = header.U8();
    const size_t minimum = (header.U8() & kExtendedIdFlag) ? kExtendedEventSize : kEventSize;
    const uint16_t command = header.U16();
    const uint16_t length = header.U16();
    header.Skip(sizeof(uint16_t));  // the request id
    // Later reads are confined to the length in the header; bytes beyond it are ignored.
    ByteReader payload(header.Bytes(length), std::endian::big);
    if (!header.Ok()) {
        throw GenICam::RuntimeException("The event message ends after " + std::to_string(message.size()) + " bytes");
    }
    if (key != kCommandKey || (command != kEventCommand && command != kEventDataCommand)) {
        throw GenICam::RuntimeException("The message is neither an EVENT nor an EVENTDATA command");
    }

    std::vector<Event> events;
    // The body runs at least once, so an empty payload is reported as a cut-off event.
    do {
        // A copy of the reader looks ahead, so the event's bytes still begin with its size field.
        ByteReader fields = payload;
        size_t size = fields.U16();  // reserved, and zero, before GigE Vision 2
        // Without a size, EVENTDATA holds one event that takes all the rest, while EVENT is cut
        // into pieces of the minimum size: 32 bytes give two events of 16.
        if (size == 0 && command == kEventDataCommand) {
            size = payload.Remaining();
        }
        events.push_back({fields.U16(), payload.Bytes(std::max(size, minimum))});
        if (!payload.Ok()) {
            throw GenICam::RuntimeException("Event " + std::to_string(events.size()) + " of the message is cut short");
        }
    } while (payload.Remaining() > 0);
    return events;
}

}  // namespace

void CEventAdapterGEV::AttachNodeMap(INodeMap* pNodeMap) {
    m_pNodeMap = dynamic_cast<detail::NodeMap*>(pNodeMap);
}

void CEventAdapterGEV::DeliverMessage(const uint8_t* pMessage, size_t length) {
    if (!m_pNodeMap || !pMessage) {
        throw GenICam::LogicalErrorException("The event adapter needs a node map and a message");
    }
    for (const Event& event : SplitIntoEvents({pMessage, length})) {
        // One Change per event lets callbacks see both of two events with the same id.
        m_pNodeMap->Change([&] {
            for (detail::PortNode* pPort : m_pNodeMap->EventPorts()) {
                if (pPort->Serves(event.id)) {
                    pPort->Attach(event.bytes, true);
                }
            }
        });
    }
}

}  // namespace GenApi
