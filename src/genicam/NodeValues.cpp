/*
 * Copies values, limits and choices between a GenApi node and a property, picking the typed
 * interface by the node's kind. Towards the property, numbers are fitted to its width and then
 * reported or written. Towards the node, the current value is compared first, and the node is
 * written only when it differs or cannot be read, which spares the device needless writes. No
 * state is kept between calls.
 */
#include "genicam/NodeValues.h"

#include <algorithm>
#include <cmath>

#include "foundation/Errors.h"

namespace kq {
namespace {

/// A float property is shown with three decimals.
constexpr double kFloatTolerance = 0.001;

// For an `IntProperty`, 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648. Other
// types get the value unchanged.
int64_t FitInto(ComponentRef property, int64_t value) {
    return property.GetType() == ComponentType::IntProperty ? std::clamp<int64_t>(value, INT32_MIN, INT32_MAX) : value;
}

void WriteLimit(ComponentRef property, int64_t value, int index) {
    property.WriteInt64(FitInto(property, value), index);
}

void ReportInteger(ComponentRef property, int64_t value) {
    property.ReportInt64(FitInto(property, value));
}

template <typename Node, typename Value>
void WriteIfDifferent(Node& node, const Value& value) {
    // Readability is tested first, because `GetValue` throws on a node that cannot be read. A
    // write-only node is therefore written each time.
    if (!GenApi::IsReadable(&node) || node.GetValue() != value) {
        node.SetValue(value);
    }
}

/// Fewer bytes than the register has are written to its start; more are refused before anything is written, since
/// the camera would lose the rest while the writer learned of success.
void CopyBytesToRegister(ComponentRef property, GenApi::IRegister& node) {
    const std::vector<uint8_t> bytes = property.ReadBinary();
    if (const int64_t length = node.GetLength(); std::ssize(bytes) > length) {
        throw Coded<EDriver, errValTooLarge>(std::to_string(bytes.size()) + " bytes do not fit the " +
                                             std::to_string(length) + " of register " + node.GetName());
    }
    // Vectors of different length are never equal, so 5 bytes for a register of 8 are written each
    // time, even if its start already holds them. An empty property writes nothing.
    if (!bytes.empty() && (!GenApi::IsReadable(&node) || bytes != ReadRegister(node))) {
        node.Set(bytes.data(), std::ssize(bytes));
    }
}

}  // namespace

std::vector<DictEntry<int64_t>> AvailableEntries(GenApi::IEnumeration& enumeration) {
    std::vector<DictEntry<int64_t>> entries;
    for (const GenApi::IEnumEntry* pEntry : enumeration.GetEntries()) {
        if (GenApi::IsAvailable(pEntry)) {
            entries.push_back({pEntry->GetSymbolic(), pEntry->GetValue()});
        }
    }
    return entries;
}

std::vector<uint8_t> ReadRegister(GenApi::IRegister& node) {
    std::vector<uint8_t> bytes(node.GetLength());
    node.Get(bytes.data(), std::ssize(bytes));
    return bytes;
}

void CopyValueToProperty(ComponentRef property, GenApi::IValue& node) {
    switch (node.GetPrincipalInterfaceType()) {
    case GenApi::intfIInteger:
        ReportInteger(property, GenApi::CIntegerPtr(&node)->GetValue());
        break;
    case GenApi::intfIFloat:
        property.ReportDouble(GenApi::CFloatPtr(&node)->GetValue());
        break;
    case GenApi::intfIEnumeration:
        ReportInteger(property, GenApi::CEnumerationPtr(&node)->GetIntValue());
        break;
    case GenApi::intfIBoolean:
        // A boolean is reported as the number 1 or 0.
        ReportInteger(property, GenApi::CBooleanPtr(&node)->GetValue() ? 1 : 0);
        break;
    case GenApi::intfIRegister: {
        const std::vector<uint8_t> bytes = ReadRegister(*GenApi::CRegisterPtr(&node));
        property.WriteBinaryString(bytes.data(), bytes.size());
        break;
    }
    // Takes string nodes too, as they have no case of their own, and shows other kinds as text.
    default:
        property.WriteString(node.ToString());
    }
}

void CopyLimitsToProperty(ComponentRef property, GenApi::IValue& node) {
    // The pointer is null when the node lacks the interface, so the next one is tried. A node that
    // is neither integer nor float leaves the limits as they are.
    if (const GenApi::CIntegerPtr pInteger = &node) {
        WriteLimit(property, pInteger->GetMin(), ValueIndex::Min);
        WriteLimit(property, pInteger->GetMax(), ValueIndex::Max);
        // An increment below 1 is written as 1, so the property never gets a step of zero.
        WriteLimit(property, std::max<int64_t>(pInteger->GetInc(), 1), ValueIndex::Step);
    } else if (const GenApi::CFloatPtr pFloat = &node) {
        property.WriteDouble(pFloat->GetMin(), ValueIndex::Min).WriteDouble(pFloat->GetMax(), ValueIndex::Max);
    }
}

void CopyEntriesToProperty(ComponentRef property, GenApi::IEnumeration& enumeration) {
    using Entry = DictEntry<int64_t>;
    const std::vector<Entry> entries = AvailableEntries(enumeration);
    // Only the names are compared, and in any order: A, B against B, A counts as equal and leaves
    // the dictionary untouched.
    if (std::ranges::is_permutation(entries, property.ReadDict(), {}, &Entry::text, &Entry::text)) {
        return;
    }
    property.ClearDict();
    for (const Entry& entry : entries) {
        // Fitted like the values in `CopyValueToProperty`, so that an entry and the reported value
        // still match in a 32-bit property.
        property.AddDictEntry64(entry.text, FitInto(property, entry.value));
    }
}

bool CopyValueToNode(ComponentRef property, GenApi::IValue& node) {
    switch (node.GetPrincipalInterfaceType()) {
    case GenApi::intfIString:
        WriteIfDifferent(*GenApi::CStringPtr(&node), property.ReadString());
        return true;
    case GenApi::intfIInteger:
        WriteIfDifferent(*GenApi::CIntegerPtr(&node), property.ReadInt64());
        return true;
    case GenApi::intfIBoolean:
        WriteIfDifferent(*GenApi::CBooleanPtr(&node), property.ReadBool());
        return true;
    case GenApi::intfIFloat: {
        const GenApi::CFloatPtr pFloat = &node;
        const double value = property.ReadDouble();
        // With 10.0 in the property, a node at 10.0004 is left alone and one at 10.002 is written.
        // The negated comparison also writes when either side is NaN, since every comparison with
        // NaN is false.
        if (!GenApi::IsReadable(&node) || !(std::abs(pFloat->GetValue() - value) <= kFloatTolerance)) {
            pFloat->SetValue(value);
        }
        return true;
    }
    case GenApi::intfIEnumeration: {
        const GenApi::CEnumerationPtr pEnumeration = &node;
        const int64_t value = property.ReadInt64();
        // Compared and set by number, so the symbolic name plays no part here.
        if (!GenApi::IsReadable(&node) || pEnumeration->GetIntValue() != value) {
            pEnumeration->SetIntValue(value);
        }
        return true;
    }
    case GenApi::intfIRegister:
        CopyBytesToRegister(property, *GenApi::CRegisterPtr(&node));
        return true;
    default:
        return false;
    }
}

}  // namespace kq
