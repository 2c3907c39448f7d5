#include "producer/Handles.h"

namespace kq::producer {

Handle NewHandle() {
    // Far from small numbers and from the addresses of a process.
    static std::atomic<std::uintptr_t> next = 0x4B51'0000'0000'0000;
    return reinterpret_cast<Handle>(++next);
}

HandleTable& HandleTable::Instance() {
    static HandleTable table;
    return table;
}

Handle HandleTable::Add(const std::shared_ptr<Object>& object, Handle parent) {
    {
        const std::lock_guard lock(m_lock);
        if (parent == nullptr || m_entries.contains(parent)) {
            m_entries[object->GetHandle()] = {object, parent};
            return object->GetHandle();
        }
    }
    CloseObject(*object, nullptr);
    throw Error(GC_ERR_INVALID_HANDLE, "the module has been closed");
}

void HandleTable::Close(Handle handle) {
    std::unique_lock lock(m_lock);
    const auto entry = m_entries.extract(handle);
    lock.unlock();
    if (entry) {
        CloseObject(*entry.mapped().object, handle);
    }
}

void HandleTable::CloseObject(Object& object, Handle handle) {
    object.OnClosing();
    if (handle != nullptr) {
        CloseChildren(handle);
    }
    object.OnClose();
    object.m_closed = true;
}

void HandleTable::CloseChildren(Handle parent) {
    while (Handle child = FirstChild(parent)) {
        Close(child);
    }
}

Handle HandleTable::ParentOf(Handle handle) const {
    const std::lock_guard lock(m_lock);
    const auto entry = m_entries.find(handle);
    if (entry == m_entries.end()) {
        throw Error(GC_ERR_INVALID_HANDLE, "invalid handle");
    }
    return entry->second.parent;
}

std::shared_ptr<Object> HandleTable::Lookup(Handle handle) const {
    const std::lock_guard lock(m_lock);
    const auto entry = m_entries.find(handle);
    return entry == m_entries.end() ? nullptr : entry->second.object;
}

Handle HandleTable::FirstChild(Handle parent) const {
    const std::lock_guard lock(m_lock);
    for (const auto& [handle, entry] : m_entries) {
        if (entry.parent == parent) {
            return handle;
        }
    }
    return nullptr;
}

void RequireClosed(const std::weak_ptr<Object>& previous, const std::string& what) {
    if (const auto object = previous.lock(); object && !object->IsClosed()) {
        throw Error(GC_ERR_RESOURCE_IN_USE, what + " is already open");
    }
}

}  // namespace kq::producer
