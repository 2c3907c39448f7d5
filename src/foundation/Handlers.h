#pragma once

#include <functional>
#include <span>
#include <type_traits>
#include <utility>

#include "foundation/ComponentRef.h"
#include "foundation/Errors.h"
#include "foundation/PropertyBuilder.h"

/// How the property library calls back into the driver: methods, change handlers and callback objects that stand for
/// member functions.
///
///     AddMethod<&CDriver::ResetStatistics>(statistics, *this, {.name = "ResetStatistics@i", .position = 0});
///     mode.AttachCallback(AddMethod<&CMirror::OnModeChanged>(callbacks, *this, {.name = "ModeHandler@ii"}));
///
/// The object supplies a public `Logger()` and must outlive the method. Handlers run on whichever thread uses the
/// library, so they do their own locking. No exception reaches the library: it is logged and answered with
/// errInternalError.
namespace kq {

struct MethodCall {
    ComponentRef method;                  ///< the one that was called, which tells copies of a template apart
    std::span<ParameterCell> parameters;  ///< the caller's own cells, unchecked
};

struct MethodSpec {
    TextArg name;  ///< with its signature: '@', a letter for the result, and one for each parameter
    IntOrEnum position = InsertPosition::Append;
    uint32_t flags = ComponentFlag::Readable;
    std::optional<Visibility> visibility;
    TextArg doc;
};

/// The object that a handler context names; null when the context is missing or of another kind.
template <typename Object>
Object* ContextObject(const ParameterCell* context, size_t count) {
    const bool usable = context != nullptr && count != 0 && context->kind == ValueType::Pointer;
    return usable ? static_cast<Object*>(context->value.pointer) : nullptr;
}

/// Runs `action(object)` for the object of a handler context and answers its result.
template <typename Object, typename Action>
intptr_t ObjectHandlerCall(const ParameterCell* context, size_t count, const Action& action) noexcept {
    Object* object = ContextObject<Object>(context, count);
    if (object == nullptr) {
        return errInvalidObjectHandle;
    }
    try {
        return action(*object);
    } catch (...) {
        LogCurrentException(object->Logger(), "kq::ObjectHandlerCall");
        return errInternalError;
    }
}

namespace detail {

template <auto Member, typename... Arguments>
intptr_t InvokeForResult(Arguments&&... arguments) {
    if constexpr (std::is_void_v<std::invoke_result_t<decltype(Member), Arguments...>>) {
        std::invoke(Member, arguments...);
        return errNone;
    } else {
        return std::invoke(Member, arguments...);
    }
}

template <auto Member, typename Object>
intptr_t InvokeMethod(Object& object, const MethodCall& call) {
    using Type = decltype(Member);
    const std::span<ParameterCell> cells = call.parameters;
    if constexpr (std::is_invocable_v<Type, Object&>) {
        return InvokeForResult<Member>(object);
    } else if constexpr (std::is_invocable_v<Type, Object&, const MethodCall&>) {
        return InvokeForResult<Member>(object, call);
    } else if (cells.empty()) {
        return errInputParameterInvalid;
    } else if constexpr (std::is_invocable_v<Type, Object&, ComponentRef>) {
        return InvokeForResult<Member>(object, ComponentRef(cells[0].value.handle));
    } else if constexpr (std::is_invocable_v<Type, Object&, int32_t>) {
        return InvokeForResult<Member>(object, cells[0].value.i32);
    } else if (cells.size() < 2) {
        return errParameterCountMismatch;
    } else {
        return InvokeForResult<Member>(object, cells[0].value.i32, cells[1].value.i32);
    }
}

template <auto Member, typename Object>
intptr_t MethodStub(ComponentHandle method, void*, const ParameterCell* context, size_t contextCount,
                    ParameterCell* parameters, size_t parameterCount) {
    const MethodCall call{ComponentRef(method), {parameters, parameters != nullptr ? parameterCount : 0}};
    return ObjectHandlerCall<Object>(context, contextCount,
                                     [&](Object& object) { return InvokeMethod<Member>(object, call); });
}

template <auto Member, typename Object>
int32_t CallbackStub(ComponentHandle component, void*, const ParameterCell* context, size_t contextCount,
                     const ParameterCell* proposed, size_t proposedCount) {
    const std::span<const ParameterCell> values(proposed, proposed != nullptr ? proposedCount : 0);
    return static_cast<int32_t>(ObjectHandlerCall<Object>(context, contextCount, [&](Object& object) {
        if constexpr (std::is_invocable_v<decltype(Member), Object&, ComponentRef>) {
            return InvokeForResult<Member>(object, ComponentRef(component));
        } else {
            return InvokeForResult<Member>(object, ComponentRef(component), values);
        }
    }));
}

}  // namespace detail

/// Creates a method in `list` that calls `Member` on `object`. The member answers an integer or nothing, and takes one
/// of: nothing; a ComponentRef (the changed component, for a change handler); one or two integers; a MethodCall.
/// Missing parameters are answered with errInputParameterInvalid, too few with errParameterCountMismatch.
template <auto Member, typename Object>
ComponentRef AddMethod(ComponentRef list, Object& object, const MethodSpec& spec) {
    const ParameterCell context = PointerCell(&object);
    return Describe(
        list.CreateMethod(spec.name, detail::MethodStub<Member, Object>, {&context, 1}, spec.flags, spec.position),
        spec.visibility, spec.doc);
}

/// Owns a callback object of the property library. Destroying it waits for its calls on other threads to end, so hold
/// no lock then that the member function takes.
class CallbackObject {
public:
    CallbackObject() = default;
    CallbackObject(CallbackObject&& other) noexcept : m_id(std::exchange(other.m_id, CallbackId::None)) {}
    CallbackObject& operator=(CallbackObject other) noexcept {
        std::swap(m_id, other.m_id);
        return *this;
    }
    ~CallbackObject();

    /// `Member(ComponentRef)` runs before each read of a component that the object is attached to.
    template <auto Member, typename Object>
    static CallbackObject OnRead(Object& object) {
        return {CallbackKind::Read, detail::CallbackStub<Member, Object>, &object};
    }

    /// `Member(ComponentRef, std::span<const ParameterCell>)` sees the values of each write; non-zero refuses them.
    template <auto Member, typename Object>
    static CallbackObject Validator(Object& object) {
        return {CallbackKind::Validator, detail::CallbackStub<Member, Object>, &object};
    }

    explicit operator bool() const { return m_id != CallbackId::None; }
    CallbackId Id() const { return m_id; }

private:
    CallbackObject(CallbackKind kind, CallbackHandler handler, void* object);

    CallbackId m_id = CallbackId::None;
};

}  // namespace kq
