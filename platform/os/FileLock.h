#pragma once

#include <string_view>

#include "os/Descriptor.h"

namespace kq::os {

/// A lock that all of this user's processes reach by its name. It rests on a file lock, so it is gone with its holder.
/// Every object is a holder of its own; threads that share one object need a lock of their own around it.
class FileLock {
public:
    /// When the lock file cannot be made the object is private: locking it succeeds and excludes nobody.
    explicit FileLock(std::string_view name);

    void LockExclusive() const;
    void LockShared() const;
    void Unlock() const;
    /// Whether any other object holds the lock, shared or exclusive.
    bool IsHeldByOthers() const;

private:
    void Apply(short type) const;

    Descriptor m_file;
};

}  // namespace kq::os
