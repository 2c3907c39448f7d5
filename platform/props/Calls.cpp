#include "props/Calls.h"

#include <algorithm>
#include <condition_variable>

#include "props/Tree.h"

using namespace kq;
using namespace kq::props;

namespace {

/// Guarded by the tree's lock.
struct CallbackRegistry {
    std::unordered_map<CallbackId, std::shared_ptr<Callback>> byId;
    std::uint64_t lastId = 0;
    std::condition_variable callEnded;

    static CallbackRegistry& Instance() {
        static auto& registry = *new CallbackRegistry;  // lives as long as the tree
        return registry;
    }

    const std::shared_ptr<Callback>& Get(CallbackId id) const {
        const auto found = byId.find(id);
        Require(found != byId.end(), errInvalidInputParameter);
        return found->second;
    }
};

/// One call of a callback or a method on this thread's stack.
struct ActiveCall {
    const Callback* callback;
    ComponentHandle component;
    const ActiveCall* outer;
    const Method* method = nullptr;
};
thread_local const ActiveCall* t_innermostCall = nullptr;

template <typename Matches>
int CountActiveCalls(const Matches& matches) {
    int count = 0;
    for (const ActiveCall* call = t_innermostCall; call; call = call->outer) {
        count += matches(*call) ? 1 : 0;
    }
    return count;
}

void RunCallback(std::unique_lock<std::mutex>& lock, Callback& callback, ComponentHandle component,
                 std::span<const ParameterCell> proposed) {
    const ActiveCall call{&callback, component, t_innermostCall};
    t_innermostCall = &call;
    ++callback.running;
    lock.unlock();
    const std::int32_t result = Guarded([&] {
        const std::int32_t answer = callback.handler(component, nullptr, callback.context.data(),
                                                     callback.context.size(), proposed.data(), proposed.size());
        Require(answer == 0, answer);
    });
    lock.lock();
    --callback.running;
    t_innermostCall = call.outer;
    if (callback.deleted) {
        CallbackRegistry::Instance().callEnded.notify_all();
    }
    Require(result == 0, result);
}

/// Counts a method as running for the length of a scope.
class MethodRun {
public:
    explicit MethodRun(Method& method) : m_method(method), m_call{nullptr, kInvalidHandle, t_innermostCall, &method} {
        ++m_method.running;
        t_innermostCall = &m_call;
    }
    ~MethodRun() {
        t_innermostCall = m_call.outer;
        --m_method.running;
        if (m_method.retired) {
            m_method.running.notify_all();
        }
    }

private:
    Method& m_method;
    const ActiveCall m_call;
};

std::intptr_t Invoke(Method& method, ComponentHandle handle, ParameterCell* parameters, std::size_t count) {
    // Tested before counting too, so that calls which are refused keep no retirer waiting.
    Require(!method.retired, errMethodPtrInvalid);
    const MethodRun run(method);
    Require(!method.retired, errMethodPtrInvalid);  // tested after counting, so that RetireMethods() misses no call
    return method.handler(handle, nullptr, method.context.data(), method.context.size(), parameters, count);
}

void CollectMethods(const Node& node, std::vector<std::shared_ptr<Method>>& methods) {
    if (node.method) {
        methods.push_back(node.method);
    }
    for (const Node* entry = node.entries ? node.entries->From(0) : nullptr; entry;
         entry = node.entries->From(entry->position + 1)) {
        CollectMethods(*entry, methods);
    }
}

bool IsGone(const Method& method) {
    return method.handle == kInvalidHandle;
}

bool IsGone(const Callback& callback) {
    return callback.deleted;
}

/// Attaching is no change that anybody has to redo work for, so it leaves the change counters alone.
template <typename T>
void Attach(Tree& tree, Node& component, std::vector<std::shared_ptr<T>> Traits::*member,
            const std::shared_ptr<T>& attachment) {
    tree.Change(component, Aspect::Shared, [&](Node& node) {
        auto& attached = node.traits.*member;
        std::erase_if(attached, [](const auto& other) { return IsGone(*other); });
        if (std::ranges::find(attached, attachment) == attached.end()) {
            attached.push_back(attachment);
        }
        return false;
    });
}

}  // namespace

namespace kq::props {

bool PendingHandlers::AnyFor(const Node& changed) {
    for (const Node* node = &changed; node && node->traits.holdHandlers == 0; node = node->parent) {
        if (!node->traits.handlers.empty()) {
            return true;
        }
    }
    return false;
}

void PendingHandlers::Collect(const Node& changed) {
    for (const Node* node = &changed; node && node->traits.holdHandlers == 0; node = node->parent) {
        for (const auto& method : node->traits.handlers) {
            m_calls.items.push_back({method, Tree::HandleOf(node)});
        }
    }
}

std::int32_t PendingHandlers::Fire(bool answered) noexcept {
    for (m_taken = 0; m_taken < m_calls.items.size(); ++m_taken) {
        const Call& call = m_calls.items[m_taken];
        const ComponentHandle handle = call.method->handle;
        if (handle == kInvalidHandle) {
            continue;
        }
        ParameterCell changed{.kind = ValueType::Int, .value = {.i64 = call.changed}};
        const std::int32_t answer = Guarded([&] {
            const auto result = static_cast<std::int32_t>(Invoke(*call.method, handle, &changed, 1));
            Require(result >= 0, result);
        });
        if (answered && answer != 0) {
            return answer;
        }
    }
    return 0;
}

void PendingHandlers::FireTaken() const noexcept {
    for (const Call& call : std::span(m_calls.items).first(m_taken)) {
        if (const ComponentHandle handle = call.method->handle; handle != kInvalidHandle) {
            ParameterCell changed{.kind = ValueType::Int, .value = {.i64 = call.changed}};
            Guarded([&] { Invoke(*call.method, handle, &changed, 1); });  // the old value was taken before
        }
    }
}

void RunCallbacks(std::unique_lock<std::mutex>& lock, const Node& property, CallbackKind kind,
                  std::span<const ParameterCell> proposed) {
    const ComponentHandle handle = Tree::HandleOf(&property);
    Scratch<std::shared_ptr<Callback>> callbacks;
    callbacks.items.assign(property.traits.callbacks.begin(), property.traits.callbacks.end());
    for (const auto& callback : callbacks.items) {
        const auto same = [&](const ActiveCall& call) {
            return call.callback == callback.get() && call.component == handle;
        };
        if (callback->kind == kind && !callback->deleted && CountActiveCalls(same) == 0) {
            RunCallback(lock, *callback, handle, proposed);
        }
    }
}

bool HasCallback(const Node& property, CallbackKind kind) {
    return std::ranges::any_of(property.traits.callbacks, [&](const auto& callback) { return callback->kind == kind; });
}

bool IsRefreshing(const Node& property) {
    return CountActiveCalls([&](const ActiveCall& call) {
               return call.callback && call.callback->kind == CallbackKind::Read &&
                      call.component == Tree::HandleOf(&property);
           }) > 0;
}

bool IsInsideReadCallback() {
    return CountActiveCalls(
               [](const ActiveCall& call) { return call.callback && call.callback->kind == CallbackKind::Read; }) > 0;
}

void RetireMethods(ComponentHandle list, bool waitForCalls) {
    std::vector<std::shared_ptr<Method>> methods;
    {
        Tree& tree = Tree::Instance();
        const auto lock = tree.Lock();
        CollectMethods(tree.Get(list), methods);
    }
    for (const auto& method : methods) {
        method->retired = true;
    }
    if (!waitForCalls) {
        return;
    }
    for (const auto& method : methods) {
        const int ownCalls = CountActiveCalls([&](const ActiveCall& call) { return call.method == method.get(); });
        for (int running = 0; (running = method->running) != ownCalls;) {
            method->running.wait(running);
        }
    }
}

}  // namespace kq::props

std::int32_t phCallMethod(ComponentHandle method, ParameterCell* parameters, std::size_t parameterCount,
                          CellValue* result, Caller) {
    return Guarded([&] {
        Require(parameters || parameterCount == 0, errInvalidParameterList);
        Tree& tree = Tree::Instance();
        auto lock = tree.Lock();
        const std::shared_ptr<Method> callee = tree.Get(method).method;
        lock.unlock();
        Require(callee != nullptr, errNotAMethod);
        const std::intptr_t answer = Invoke(*callee, method, parameters, parameterCount);
        if (result) {
            result->i64 = answer;
        }
    });
}

std::int32_t phAttachHandlerMethod(ComponentHandle component, ComponentHandle method, std::int32_t /*options*/,
                                   Caller) {
    return WithTree([&](Tree& tree) {
        Node& node = tree.Get(component);
        const std::shared_ptr<Method>& handler = tree.Get(method).method;
        Require(handler != nullptr, errNotAMethod);
        Attach(tree, node, &Traits::handlers, handler);
    });
}

std::int32_t phCreateCallback(CallbackKind kind, CallbackHandler handler, const ParameterCell* context,
                              std::size_t contextCount, CallbackId* callback, Caller) {
    return WithTree([&](Tree&) {
        Require(kind == CallbackKind::Read || kind == CallbackKind::Validator, errUnsupportedParameter);
        Require(handler && callback && (context || contextCount == 0), errInvalidInputParameter);
        auto& registry = CallbackRegistry::Instance();
        const CallbackId id{++registry.lastId};
        registry.byId[id] = std::make_shared<Callback>(kind, handler, std::vector(context, context + contextCount));
        *callback = id;
    });
}

std::int32_t phDeleteCallback(CallbackId callback, Caller) {
    return Guarded([&] {
        auto lock = Tree::Instance().Lock();
        auto& registry = CallbackRegistry::Instance();
        const std::shared_ptr<Callback> doomed = registry.Get(callback);
        registry.byId.erase(callback);
        doomed->deleted = true;
        const int ownCalls = CountActiveCalls([&](const ActiveCall& call) { return call.callback == doomed.get(); });
        registry.callEnded.wait(lock, [&] { return doomed->running == ownCalls; });
    });
}

std::int32_t phAttachCallback(ComponentHandle component, CallbackId callback, Caller) {
    return WithTree([&](Tree& tree) {
        Node& node = tree.Get(component);
        Attach(tree, node, &Traits::callbacks, CallbackRegistry::Instance().Get(callback));
    });
}

std::int32_t phDetachCallback(ComponentHandle component, CallbackId callback, Caller) {
    return WithTree([&](Tree& tree) {
        Node& origin = tree.Get(component);
        const std::shared_ptr<Callback>& detached = CallbackRegistry::Instance().Get(callback);
        tree.Change(origin, Aspect::Shared, [&](Node& node) {
            std::erase(node.traits.callbacks, detached);
            return false;
        });
    });
}
