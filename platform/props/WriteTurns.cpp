#include "props/WriteTurns.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <unordered_map>

using namespace kq;
using namespace kq::props;

namespace {

/// A thread that waits for its turn; woken alone, when the turn before it ends.
struct Waiter {
    std::condition_variable woken;
    bool due = false;
};

/// By property, those that wait behind the turn that runs, oldest first. Guarded by the tree's lock; an entry exists
/// while a turn of its property runs.
using Turns = std::unordered_map<ComponentHandle, std::deque<Waiter*>>;

Turns& AllTurns() {
    static auto& turns = *new Turns;  // lives as long as the tree
    return turns;
}

thread_local int t_turnsHeld = 0;  // without a destructor, so that it works while a thread is ending

}  // namespace

namespace kq::props {

WriteTurn::WriteTurn(std::unique_lock<std::mutex>& lock, ComponentHandle property) : m_property(property) {
    auto& all = AllTurns();
    const auto [turns, isFree] = all.try_emplace(property);
    if (!isFree && t_turnsHeld > 0) {
        return;
    }
    if (!isFree) {
        Waiter waiter;
        turns->second.push_back(&waiter);
        waiter.woken.wait(lock, [&] { return waiter.due; });
    }
    m_held = true;
    ++t_turnsHeld;
}

WriteTurn::~WriteTurn() {
    if (!m_held) {
        return;
    }
    --t_turnsHeld;
    auto& all = AllTurns();
    const auto turns = all.find(m_property);
    if (turns->second.empty()) {
        all.erase(turns);
        return;
    }
    Waiter* next = turns->second.front();
    turns->second.pop_front();
    next->due = true;
    next->woken.notify_one();
}

}  // namespace kq::props
