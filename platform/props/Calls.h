#pragma once

#include <memory_resource>
#include <mutex>
#include <span>

#include "props/Node.h"

/// How the library calls out: always with the tree's lock released, and holding on to whatever it calls.
namespace kq::props {

/// A vector for the length of one call, whose first few elements need no allocation.
template <typename T>
struct Scratch {
    static constexpr std::size_t kInlineBytes = 32 * sizeof(T);  // a doubling vector gets to 16 elements in these

    Scratch() {}  // leaves the storage uninitialised

    alignas(T) std::byte storage[kInlineBytes];
    std::pmr::monotonic_buffer_resource resource{storage, kInlineBytes};
    std::pmr::vector<T> items{&resource};
};

/// The change handlers that one operation owes: collected under the tree's lock, fired after it.
class PendingHandlers {
public:
    /// Adds the handlers of the node and of the lists above it, up to one that holds them back.
    void Collect(const Node& changed);
    /// Whether Collect() would add any.
    static bool AnyFor(const Node& changed);
    bool Empty() const { return m_calls.items.empty(); }
    /// Calls them in turn. A write that answers for its handlers stops at the first that fails (a negative answer) and
    /// answers its code; any other goes on whatever they answer, and answers 0.
    std::int32_t Fire(bool answered) noexcept;
    /// Calls once more those that took the value before one refused it, now that it has been put back.
    void FireTaken() const noexcept;

private:
    struct Call {
        std::shared_ptr<Method> method;
        ComponentHandle changed;
    };
    Scratch<Call> m_calls;
    std::size_t m_taken = 0;
};

/// Runs a property's callbacks of one kind, releasing `lock` around each, and throws the first refusal. A callback
/// that this thread is already running for that property is left out. The node may be gone afterwards.
void RunCallbacks(std::unique_lock<std::mutex>& lock, const Node& property, CallbackKind kind,
                  std::span<const ParameterCell> proposed = {});

bool HasCallback(const Node& property, CallbackKind kind);

/// Whether this thread is inside a read callback for the property.
bool IsRefreshing(const Node& property);
/// Whether this thread is inside a read callback for any property.
bool IsInsideReadCallback();

/// See Attribute::RetireMethods, and without `waitForCalls` Attribute::RefuseMethods. Call it without the tree's lock.
void RetireMethods(ComponentHandle list, bool waitForCalls);

}  // namespace kq::props
