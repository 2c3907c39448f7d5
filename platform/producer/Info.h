#pragma once

#include <cstring>
#include <string>

#include "producer/Error.h"

namespace kq::producer {

/// The typed answer to an information query.
class Info {
public:
    static Info Text(const std::string& text) { return {INFO_DATATYPE_STRING, text.c_str(), text.size() + 1}; }
    static Info Bool(bool value) { return Of<bool8_t>(INFO_DATATYPE_BOOL8, value); }
    static Info Int32(std::int32_t value) { return Of(INFO_DATATYPE_INT32, value); }
    static Info UInt32(std::uint32_t value) { return Of(INFO_DATATYPE_UINT32, value); }
    static Info UInt64(std::uint64_t value) { return Of(INFO_DATATYPE_UINT64, value); }
    static Info Size(std::size_t value) { return Of(INFO_DATATYPE_SIZET, value); }
    static Info Pointer(void* value) { return Of(INFO_DATATYPE_PTR, value); }
    static Info Raw(const void* data, std::size_t size) { return {INFO_DATATYPE_BUFFER, data, size}; }

    /// Hands the answer to the caller. Without a buffer only type and size are told; `type` may be null.
    void CopyTo(INFO_DATATYPE* type, void* buffer, std::size_t* size) const;

private:
    Info(INFO_DATATYPE type, const void* data, std::size_t size);

    template <typename T>
    static Info Of(INFO_DATATYPE type, T value) {
        return {type, &value, sizeof(value)};
    }

    INFO_DATATYPE m_type;
    std::string m_bytes;
};

[[noreturn]] void ThrowUnknownCommand(std::int32_t command);

/// Refuses an answer of `needed` units for a caller's buffer with room for `room` of them.
void RequireRoom(std::size_t room, std::size_t needed);

/// The value that a caller passed to a setter.
template <typename T>
T ValueFrom(const void* buffer, std::size_t size) {
    if (size != sizeof(T)) {
        throw Error(GC_ERR_INVALID_PARAMETER, "the value must have " + std::to_string(sizeof(T)) + " bytes");
    }
    T value{};
    std::memcpy(&value, Required(buffer), sizeof(value));
    return value;
}

}  // namespace kq::producer
