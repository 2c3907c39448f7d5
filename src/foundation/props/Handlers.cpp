/*
 * Creates a callback of the property library in the constructor, with the object's address as its
 * context, and deletes it in the destructor.
 */
#include "foundation/Handlers.h"

#include "foundation/PropertyErrors.h"

namespace kq {

CallbackObject::CallbackObject(CallbackKind kind, CallbackHandler handler, void* object) {
    const ParameterCell context = PointerCell(object);
    // No component is involved yet, so the error is raised with the invalid handle.
    if (const int32_t result = phCreateCallback(kind, handler, &context, 1, &m_id, Caller::Owner); result != errNone) {
        ThrowPropHandlingError(kInvalidHandle, result);
    }
}

CallbackObject::~CallbackObject() {
    if (*this) {
        phDeleteCallback(m_id, Caller::Owner);
    }
}

}  // namespace kq
