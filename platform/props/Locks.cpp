#include "props/Locks.h"

#include "props/Tree.h"

using namespace kq;
using namespace kq::props;

namespace {

// Without destructors, so that they still work while a thread or the process is ending.
thread_local int t_valueLockDepth = 0;
thread_local std::vector<Text>* t_keptTexts = nullptr;  // owned; exists only under the value lock
thread_local int t_globalLockDepth = 0;

}  // namespace

namespace kq::props {

const char* HandOut(const Text& text) {
    if (t_valueLockDepth > 0) {
        if (!t_keptTexts) {
            t_keptTexts = new std::vector<Text>;
        }
        t_keptTexts->push_back(text);
    }
    return text.CString();
}

os::FairRecursiveMutex& StorageLock() {
    static auto& lock = *new os::FairRecursiveMutex;  // lives as long as the tree
    return lock;
}

}  // namespace kq::props

std::int32_t phLockValues(std::int32_t) {
    ++t_valueLockDepth;
    return 0;
}

std::int32_t phUnlockValues() {
    if (t_valueLockDepth == 0) {
        return errUnsupportedOperation;
    }
    if (--t_valueLockDepth == 0) {
        delete t_keptTexts;
        t_keptTexts = nullptr;
    }
    return 0;
}

std::int32_t phLockGlobal(std::int32_t) {
    return Guarded([] {
        StorageLock().lock();
        ++t_globalLockDepth;
    });
}

std::int32_t phUnlockGlobal() {
    if (t_globalLockDepth == 0) {
        return errUnsupportedOperation;
    }
    --t_globalLockDepth;
    StorageLock().unlock();
    return 0;
}
