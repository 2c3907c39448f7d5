// For the tests that link the simulated cameras.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "gev/Gvsp.h"
#include "kqcamsim/Config.h"

namespace kq::test {

/// Stops a camera in the middle of its next frame, as a camera that hangs does, until it is let go: the frame's packets
/// from `packetId` on wait, and so does the camera's stream. `packetId` must lie beyond the frame's first burst.
/// It is let go at the latest when it is destroyed, which must come before the camera's end.
class StreamHold {
public:
    explicit StreamHold(std::uint32_t packetId) : m_state(std::make_shared<State>()) { m_state->packetId = packetId; }
    ~StreamHold() { Release(); }
    StreamHold(const StreamHold&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;

    /// For a camera that cannot resend, since a resend would fill the frame.
    sim::Faults Faults() const {
        return {.editStreamPacket = [state = m_state](sim::Bytes& bytes) {
            const auto packet = gev::ParseStreamPacket(bytes);
            std::unique_lock lock(state->lock);
            if (!packet || state->released || packet->id < state->packetId ||
                state->block.value_or(packet->block) != packet->block) {
                return;
            }
            state->block = packet->block;
            state->holding = true;
            state->changed.wait_for(lock, kLongestHold, [&] { return state->released; });
        }};
    }

    bool IsHolding() const {
        const std::lock_guard lock(m_state->lock);
        return m_state->holding;
    }

    void Release() {
        const std::lock_guard lock(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    static constexpr std::chrono::seconds kLongestHold{60};

    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::uint32_t packetId = 0;
        std::optional<std::uint64_t> block;  ///< of the frame that it holds
        bool holding = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace kq::test
