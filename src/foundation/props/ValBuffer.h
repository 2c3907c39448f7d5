#pragma once

#include <algorithm>
#include <vector>

#include "props/PropHandling.h"

namespace kq {

/// Owns the slots through which several values pass to or from the property library. It lives for one call.
class ValBuffer {
public:
    ValBuffer(ValueType type, size_t count) : m_slots(count), m_view{type, count, m_slots.data()} {}

    /// One slot for each of `values`, filled by `toSlot`.
    template <typename Range, typename ToSlot>
    ValBuffer(ValueType type, const Range& values, ToSlot toSlot) : ValBuffer(type, values.size()) {
        std::transform(values.begin(), values.end(), m_slots.begin(), toSlot);
    }

    ValBuffer(const ValBuffer&) = delete;
    ValBuffer& operator=(const ValBuffer&) = delete;

    ValueBuffer* Get() { return &m_view; }

    template <typename T>
    std::vector<T> Extract(T CellValue::*member) const {
        std::vector<T> values(m_slots.size());
        std::transform(m_slots.begin(), m_slots.end(), values.begin(), [=](CellValue slot) { return slot.*member; });
        return values;
    }

private:
    std::vector<CellValue> m_slots;
    ValueBuffer m_view;
};

}  // namespace kq
