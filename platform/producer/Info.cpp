#include "producer/Info.h"

#include <utility>

namespace kq::producer {

Info::Info(INFO_DATATYPE type, const void* data, std::size_t size)
    : m_type(type), m_bytes(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}

void Info::CopyTo(INFO_DATATYPE* type, void* buffer, std::size_t* size) const {
    const std::size_t room = std::exchange(*Required(size), m_bytes.size());
    if (type != nullptr) {
        *type = m_type;
    }
    if (buffer == nullptr) {
        return;
    }
    RequireRoom(room, m_bytes.size());
    std::memcpy(buffer, m_bytes.data(), m_bytes.size());
}

void RequireRoom(std::size_t room, std::size_t needed) {
    if (room < needed) {
        throw Error(GC_ERR_BUFFER_TOO_SMALL,
                    "the buffer has room for " + std::to_string(room) + " of " + std::to_string(needed));
    }
}

void ThrowUnknownCommand(std::int32_t command) {
    throw Error(GC_ERR_NOT_IMPLEMENTED, "command " + std::to_string(command) + " is not implemented");
}

}  // namespace kq::producer
