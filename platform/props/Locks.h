#pragma once

#include <mutex>

#include "os/FairMutex.h"
#include "props/Node.h"

namespace kq::props {

/// The pointer to give to a caller. Under the value lock the text is kept alive until this thread unlocks.
const char* HandOut(const Text& text);

/// The global lock. Taken before the tree's lock, and held while handlers run; its waiters are served in turn.
os::FairRecursiveMutex& StorageLock();

}  // namespace kq::props
