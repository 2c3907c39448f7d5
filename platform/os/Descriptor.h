#pragma once

#include <string>
#include <utility>

namespace kq::os {

/// Throws std::system_error for the current errno.
[[noreturn]] void ThrowSystemError(const std::string& what);

/// Owns one file descriptor.
class Descriptor {
public:
    Descriptor() = default;
    /// A negative value, as a failed system call answers it, gives an empty object.
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~Descriptor();

    int Get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }
    /// Hands the descriptor to a new owner, such as a stream.
    [[nodiscard]] int Release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor = -1;
};

/// A flag that poll() can wait for, to wake a thread that sleeps on sockets. Any thread may call anything.
class WakeSignal {
public:
    WakeSignal();

    void Raise() const;
    void Clear() const;
    int Get() const { return m_descriptor.Get(); }

private:
    Descriptor m_descriptor;
};

}  // namespace kq::os
