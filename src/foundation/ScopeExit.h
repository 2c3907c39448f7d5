#pragma once

#include <utility>

namespace kq {

/// Runs an action when the scope ends, on every path. The action must not throw.
template <typename Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (m_armed) {
            m_action();
        }
    }

    /// Calls the action off, once the work that it would undo has succeeded.
    void Dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

}  // namespace kq
