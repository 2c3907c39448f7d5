/*
 * Scope objects that change a component when built and undo the change when destroyed, and a list
 * reference that deletes its list. Each undo runs through UnlessGone, since the component may have
 * been deleted before the scope ends.
 */
#include "foundation/ComponentScopes.h"

#include <utility>

#include "foundation/Errors.h"

namespace kq {
namespace {

// Swallows Ekq alone; because of noexcept, an exception of another type ends the process.
template <typename Action>
void UnlessGone(const Action& action) noexcept {
    try {
        action();
    } catch (const Ekq&) {
        // The component was deleted meanwhile, and with it what there was to undo.
    }
}

}  // namespace

ComponentFlagScope::ComponentFlagScope(ComponentRef component, bool set, uint32_t mask)
    : m_component(component.ChangeFlags(set, mask)), m_set(set), m_mask(mask) {}

ComponentFlagScope::~ComponentFlagScope() {
    UnlessGone([this] { m_component.ChangeFlags(!m_set, m_mask); });
}

// The old value is read before the body sets 1, so nested scopes work: the inner one saves 1 and
// puts 1 back.
ComponentSettingScope::ComponentSettingScope(ComponentRef component)
    : m_component(component), m_saved(component.Query(Attribute::HoldHandlers).i32) {
    component.Set(Attribute::HoldHandlers, IntCell(1));
}

ComponentSettingScope::~ComponentSettingScope() {
    UnlessGone([this] { m_component.Set(Attribute::HoldHandlers, IntCell(m_saved)); });
}

ReadCallbackDetachScope::ReadCallbackDetachScope(ComponentRef component, CallbackId callback)
    : m_component(component.DetachCallbackObject(callback)), m_callback(callback) {}

ReadCallbackDetachScope::~ReadCallbackDetachScope() {
    UnlessGone([this] { m_component.AttachCallbackObject(m_callback); });
}

OwnedList& OwnedList::operator=(OwnedList&& other) noexcept {
    // Taking the list out first makes self-assignment harmless: Reset() then finds nothing to
    // delete, and the list is put back.
    const ComponentRef taken = other.Release();
    Reset();
    ComponentRef::operator=(taken);
    return *this;
}

void OwnedList::Reset() noexcept {
    // Release() empties this object before the deletion, so a second Reset() does nothing.
    if (const ComponentRef list = Release()) {
        UnlessGone([list] { list.DeleteList(); });
    }
}

ComponentRef OwnedList::Release() noexcept {
    return std::exchange(static_cast<ComponentRef&>(*this), ComponentRef());
}

}  // namespace kq
