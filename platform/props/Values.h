#pragma once

#include <mutex>

#include "props/Calls.h"
#include "props/Tree.h"

/// What attributes and stored lists share with the reading and writing of values.
namespace kq::props {

inline constexpr std::size_t kMaxValueCount = 1 << 24;

/// Checks the right to read and, for a value as opposed to a constant, runs the read callbacks with `lock` released.
Node& PrepareRead(std::unique_lock<std::mutex>& lock, ComponentHandle property, std::int32_t index, Caller caller);

/// The value or constant at `index`; null when there is none.
const Value* FindValue(const Traits& property, std::int64_t index);
const Value& GetValue(const Traits& property, std::int64_t index);

void SetValueCount(Tree& tree, Node& property, std::uint64_t count, Caller caller, PendingHandlers& handlers);

/// Copies a text with its terminator into a caller's buffer of `size` bytes.
void CopyOut(std::string_view text, char* buffer, std::uint64_t size);

}  // namespace kq::props
