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

/// A change handler's refusal of a write, as opposed to the property's own.
struct HandlerRefusal : Failure {};

struct WriteRequest {
    ComponentHandle property;
    const ValueBuffer* buffer;
    std::int32_t index;
    WriteMode mode;
    const ParameterCell* lengths;
    std::size_t lengthCount;
    Caller caller;
    /// The write fails when a change handler fails, and the property then keeps what it held before, or what a handler
    /// has written meanwhile. Clients' writes and loads answer so; the owner's own writes go on as if it had succeeded.
    bool answered = caller == Caller::Client;
};

/// phWriteValues(), throwing.
void WriteValues(const WriteRequest& request);
/// Gives a property `count` values, and answers for its handlers as WriteValues() does.
void ResizeValues(ComponentHandle property, std::uint64_t count, Caller caller, bool answered);
/// The property whose handler refused the last write of this thread that failed so.
ComponentHandle& LastRefused();

/// Copies a text with its terminator into a caller's buffer of `size` bytes.
void CopyOut(std::string_view text, char* buffer, std::uint64_t size);

}  // namespace kq::props
