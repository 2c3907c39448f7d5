#include "os/Descriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kq::os {

void ThrowSystemError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

Descriptor::~Descriptor() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

WakeSignal::WakeSignal() : m_descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_descriptor) {
        ThrowSystemError("eventfd");
    }
}

void WakeSignal::Raise() const {
    eventfd_write(Get(), 1);
}

void WakeSignal::Clear() const {
    eventfd_t count = 0;
    eventfd_read(Get(), &count);
}

}  // namespace kq::os
