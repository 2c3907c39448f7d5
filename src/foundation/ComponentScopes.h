#pragma once

#include "foundation/ComponentRef.h"

/// Changes to the property library that last for one scope. No destructor here throws: undoing fails only when the
/// component has gone meanwhile.
namespace kq {

class Scope {
public:
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

protected:
    Scope() = default;
    ~Scope() = default;
};

/// Keeps the texts that the library hands out alive while they are copied.
class ValueLockScope : Scope {
public:
    ValueLockScope() { phLockValues(0); }
    ~ValueLockScope() { phUnlockValues(); }
};

/// Keeps other threads' stores, loads and imports out.
class GlobalLockScope : Scope {
public:
    GlobalLockScope() { phLockGlobal(-1); }
    ~GlobalLockScope() { phUnlockGlobal(); }
};

/// Sets or clears flags, and does the opposite at the end.
class ComponentFlagScope : Scope {
public:
    ComponentFlagScope(ComponentRef component, bool set, uint32_t mask);
    ~ComponentFlagScope();

private:
    ComponentRef m_component;
    bool m_set;
    uint32_t m_mask;
};

/// Holds a component's change handlers back; they fire once at the end of the outermost scope.
class ComponentSettingScope : Scope {
public:
    explicit ComponentSettingScope(ComponentRef component);
    ~ComponentSettingScope();

private:
    ComponentRef m_component;
    int32_t m_saved;
};

/// Takes a callback object off a component.
class ReadCallbackDetachScope : Scope {
public:
    ReadCallbackDetachScope(ComponentRef component, CallbackId callback);
    ~ReadCallbackDetachScope();

private:
    ComponentRef m_component;
    CallbackId m_callback;
};

/// Owns a list and deletes it, with everything below it, unless it has gone already.
class OwnedList : public ComponentRef {
public:
    OwnedList() = default;
    explicit OwnedList(ComponentRef list) : ComponentRef(list) {}
    OwnedList(OwnedList&& other) noexcept : ComponentRef(other.Release()) {}
    OwnedList& operator=(OwnedList&& other) noexcept;
    ~OwnedList() { Reset(); }

    void Reset() noexcept;
    ComponentRef Release() noexcept;
};

}  // namespace kq
