#include "foundation/Reentry.h"

#include <algorithm>
#include <vector>

#include "foundation/Thread.h"

namespace kq {
namespace {

thread_local std::vector<const void*> t_transitions;  // innermost last

}  // namespace

Transition::Transition(const void* subject) {
    t_transitions.push_back(subject);
}

Transition::~Transition() {
    t_transitions.pop_back();
}

bool Transition::IsUnderWay(const void* subject) {
    return std::ranges::find(t_transitions, subject) != t_transitions.end();
}

bool MayWaitForDevices() {
    return t_transitions.empty() && !CThread::IsDriverThread();
}

}  // namespace kq
