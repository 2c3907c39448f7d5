#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "producer/Error.h"

namespace kq::producer {

/// A handle is a number that is never used twice, so a stale or foreign one is recognised without being followed.
using Handle = void*;
Handle NewHandle();

/// Anything that a consumer holds a handle to.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    Handle GetHandle() const { return m_handle; }
    bool IsClosed() const { return m_closed; }

protected:
    /// Stops what the close makes pointless, the calls under way among it, before anything opened through the object
    /// is closed.
    virtual void OnClosing() {}
    /// Ends threads and gives up what is held of a camera. Calls that are under way keep the object itself alive.
    virtual void OnClose() {}

private:
    friend class HandleTable;

    const Handle m_handle = NewHandle();
    std::atomic<bool> m_closed = false;
};

/// Owns the open objects as a tree. Any thread may call anything; the lock is never held while an object is called.
class HandleTable {
public:
    static HandleTable& Instance();
    ~HandleTable() { CloseChildren(nullptr); }

    /// `parent` is null for the root. When the parent has been closed meanwhile, closes the object too and throws.
    Handle Add(const std::shared_ptr<Object>& object, Handle parent);

    /// Throws GC_ERR_INVALID_HANDLE unless the handle names an open T.
    template <typename T>
    std::shared_ptr<T> Find(Handle handle) const {
        auto object = std::dynamic_pointer_cast<T>(Lookup(handle));
        if (!object) {
            throw Error(GC_ERR_INVALID_HANDLE, "invalid handle");
        }
        return object;
    }

    /// The handle through which an open object was opened; null for the root.
    Handle ParentOf(Handle handle) const;

    /// Closes an object after everything that was opened through it.
    void Close(Handle handle);
    void CloseChildren(Handle parent);

private:
    struct Entry {
        std::shared_ptr<Object> object;
        Handle parent = nullptr;
    };

    std::shared_ptr<Object> Lookup(Handle handle) const;
    Handle FirstChild(Handle parent) const;
    /// Closes what was opened through it first.
    void CloseObject(Object& object, Handle handle);

    mutable std::mutex m_lock;
    std::map<Handle, Entry> m_entries;
};

/// Throws GC_ERR_RESOURCE_IN_USE while `previous` is open: a module can be opened only once at a time.
void RequireClosed(const std::weak_ptr<Object>& previous, const std::string& what);

}  // namespace kq::producer
