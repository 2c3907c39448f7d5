#pragma once

#include "genapi/Interfaces.h"

namespace GenApi {

namespace detail {
class NodeMap;
}

/// Hands GigE Vision event messages to the event features of a node map. Used by one thread.
class CEventAdapterGEV {
public:
    explicit CEventAdapterGEV(INodeMap* pNodeMap = nullptr) { AttachNodeMap(pNodeMap); }

    void AttachNodeMap(INodeMap* pNodeMap);

    /// Takes a whole EVENT or EVENTDATA command, its 8-byte header included. Each event in it is copied to the ports of
    /// its id, address 0 being the event's first byte, and the callbacks of their features run before the next one.
    void DeliverMessage(const uint8_t* pMessage, size_t length);

private:
    detail::NodeMap* m_pNodeMap = nullptr;
};

}  // namespace GenApi
