#pragma once

#include <algorithm>
#include <cmath>
#include <ranges>
#include <utility>
#include <vector>

#include "foundation/ComponentRef.h"
#include "genapi/GenApi.h"

/// The cameras differ in what they offer, and a client may have opened one for reading only: a write to a node that is
/// missing or not writable is passed over in silence. Every write is verified, and throws what the node throws.
namespace kq {

/// Stands for an enumeration entry that the camera lacks.
constexpr int64_t kNoEntry = -1;

template <typename Node, typename Value>
void SetIfWritable(const GenApi::CPointer<Node>& node, Value value) {
    if (GenApi::IsWritable(node.Get())) {
        node->SetValue(value);
    }
}

inline void SetIntegerNodeIfWritable(const GenApi::CEnumerationPtr& node, int64_t value) {
    if (GenApi::IsWritable(node)) {
        node->SetIntValue(value);
    }
}

inline void SetEntryIfKnown(const GenApi::CEnumerationPtr& node, int64_t value) {
    if (value != kNoEntry) {
        SetIntegerNodeIfWritable(node, value);
    }
}

inline void SetTextIfWritable(const GenApi::CValuePtr& node, const std::string& text) {
    if (GenApi::IsWritable(node)) {
        node->FromString(text);
    }
}

/// Several writes that make one change of the camera, such as one output line's source and level. Unless Keep() is
/// called, its end writes back, newest first, what each write replaced: a write refused part way then leaves the camera
/// as it was, and as the tree, which takes the refused value back, shows it. A node that cannot be read back is written
/// all the same, and stays. Used on one thread, under the lock that guards the nodes' selectors.
class NodeWrites {
public:
    NodeWrites() = default;
    NodeWrites(const NodeWrites&) = delete;
    NodeWrites& operator=(const NodeWrites&) = delete;
    ~NodeWrites() {
        for (auto& [node, old] : std::views::reverse(m_replaced)) {
            try {
                node->FromString(old);
            } catch (...) {  // the first failure is the one that the caller reports
            }
        }
    }

    template <typename Node, typename Value>
    void SetIfWritable(const GenApi::CPointer<Node>& node, Value value) {
        if (GenApi::IsWritable(node.Get())) {
            Hold(node);
            node->SetValue(value);
        }
    }
    void SetEntryIfKnown(const GenApi::CEnumerationPtr& node, int64_t value) {
        if (value != kNoEntry && GenApi::IsWritable(node)) {
            Hold(node);
            node->SetIntValue(value);
        }
    }
    void SetTextIfWritable(const GenApi::CValuePtr& node, const std::string& text) {
        if (GenApi::IsWritable(node)) {
            Hold(node);
            node->FromString(text);
        }
    }
    /// The change is made: nothing goes back.
    void Keep() { m_replaced.clear(); }

private:
    void Hold(const GenApi::CValuePtr& node) {
        if (GenApi::IsReadable(node)) {
            m_replaced.emplace_back(node, node->ToString());
        }
    }

    std::vector<std::pair<GenApi::CValuePtr, GenApi::gcstring>> m_replaced;
};

/// Spares the camera a write when it is there already.
inline void Select(const GenApi::CEnumerationPtr& selector, int64_t value) {
    if (GenApi::IsWritable(selector) && selector->GetIntValue() != value) {
        selector->SetIntValue(value);
    }
}

/// Unlike std::clamp it takes the crossed limits that a camera may report.
template <typename T>
constexpr T Limited(T value, T min, T max) {
    return value > max ? max : std::max(value, min);
}

/// Writes the nearest value in the node's range.
template <typename Node, typename Value>
void SetWithinLimits(const GenApi::CPointer<Node>& node, Value value) {
    if (GenApi::IsWritable(node.Get())) {
        node->SetValue(Limited<decltype(node->GetMin())>(value, node->GetMin(), node->GetMax()));
    }
}

/// Towards zero, and to the nearest bound from beyond them.
template <typename Number>
int32_t ToInt32(Number value) {
    return std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp<Number>(value, INT32_MIN, INT32_MAX));
}

/// For a property that the camera may lack.
inline int32_t ReadIntOr(ComponentRef property, int32_t otherwise) {
    return property ? property.ReadInt() : otherwise;
}

inline int64_t ReadInt64Or(ComponentRef property, int64_t otherwise) {
    return property ? property.ReadInt64() : otherwise;
}

inline double ReadDoubleOr(ComponentRef property, double otherwise) {
    return property ? property.ReadDouble() : otherwise;
}

inline void ShowIfPresent(ComponentRef component, bool visible) {
    if (component) {
        component.SetVisible(visible);
    }
}

/// An equal value is not written, so that the property keeps following its template.
inline void AdoptValue(ComponentRef property, IntOrEnum value) {
    if (property.ReadInt() != value) {
        property.WriteInt(value);
    }
}

inline void WriteIfAcceptable(ComponentRef property, int32_t value) {
    if (property.IsIntValueAcceptable(value)) {
        property.WriteInt(value);
    }
}

/// Of a property with a fixed number of values.
constexpr uint32_t AccessFlags(bool writable) {
    return writable ? ComponentFlag::ReadWriteFixed : ComponentFlag::ReadOnlyFixed;
}

}  // namespace kq
