#include "foundation/Reentry.h"

#include "foundation/Thread.h"

namespace kq {
namespace {

/// A chain through the scopes themselves: nothing to allocate, and nothing to destroy when the thread ends.
thread_local const Transition* t_pInnermost = nullptr;

}  // namespace

Transition::Transition(const void* subject) : m_subject(subject), m_pOuter(t_pInnermost) {
    t_pInnermost = this;
}

Transition::~Transition() {
    t_pInnermost = m_pOuter;
}

bool Transition::IsUnderWay(const void* subject) {
    for (const Transition* pEach = t_pInnermost; pEach != nullptr; pEach = pEach->m_pOuter) {
        if (pEach->m_subject == subject) {
            return true;
        }
    }
    return false;
}

bool MayWaitForDevices() {
    return t_pInnermost == nullptr && !CThread::IsDriverThread();
}

}  // namespace kq
