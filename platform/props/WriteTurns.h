#pragma once

#include <mutex>

#include "props/PropHandling.h"

namespace kq::props {

/// One answered write of a property, from storing its values to its last handler and the undo of a refusal. The
/// answered writes of one property take turns, in the order they came, so that each handler sends the value of the
/// write that it serves and each writer hears what became of its own value. A turn lasts as long as its handlers,
/// whose round trips have time-outs of their own, so nobody waits for more than the writes queued before it.
/// A thread that already holds a turn never waits for another one: its handler's write of a property that another
/// thread is writing goes ahead at once, so that handlers which write each other's properties cannot hold each other
/// up. Reads never wait for a turn.
/// Made and destroyed under the tree's lock, which guards all turns.
class WriteTurn {
public:
    /// Waits with `lock` released, where need be, until the earlier writes of the property are over.
    WriteTurn(std::unique_lock<std::mutex>& lock, ComponentHandle property);
    ~WriteTurn();
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    const ComponentHandle m_property;
    bool m_held = false;  ///< false for a write that went ahead inside another of this thread's turns
};

}  // namespace kq::props
