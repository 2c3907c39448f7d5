#pragma once

#include <stdexcept>
#include <string>

#include "gentl/Extensions.h"

namespace kq::producer {

// The producer is written in the standard's vocabulary.
using namespace GenICam::Client;

/// Every failure inside the producer. The exported function that catches it answers its code.
class Error : public std::runtime_error {
public:
    Error(GC_ERROR code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    GC_ERROR Code() const { return m_code; }

private:
    GC_ERROR m_code;
};

/// A pointer argument that must not be null.
template <typename T>
T* Required(T* pointer) {
    if (pointer == nullptr) {
        throw Error(GC_ERR_INVALID_PARAMETER, "a required argument is null");
    }
    return pointer;
}

/// An index argument, which must name one of `count` elements.
inline void RequireIndex(std::size_t index, std::size_t count) {
    if (index >= count) {
        throw Error(GC_ERR_INVALID_INDEX,
                    "index " + std::to_string(index) + " is out of range; there are " + std::to_string(count));
    }
}

/// The element that an index argument names.
template <typename List>
auto ElementAt(const List& list, std::size_t index) {
    RequireIndex(index, list.size());
    return list[index];
}

}  // namespace kq::producer
