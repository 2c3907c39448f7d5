#pragma once

#include "foundation/ComponentRef.h"
#include "genapi/GenApi.h"

/// Moves values, limits and choices between one node and one property. Numbers that go into a 32-bit property are
/// clamped. Nothing here locks, or keeps the property's callbacks from running.
namespace kq {

/// Symbolic name and value of each entry that is available now.
std::vector<DictEntry<int64_t>> AvailableEntries(GenApi::IEnumeration& enumeration);
std::vector<uint8_t> ReadRegister(GenApi::IRegister& node);

/// The node's value is shown as the device holds it, inside the property's limits or not.
void CopyValueToProperty(ComponentRef property, GenApi::IValue& node);
void CopyLimitsToProperty(ComponentRef property, GenApi::IValue& node);
/// Neither reads nor writes the value, which a client may be changing at this moment.
void CopyEntriesToProperty(ComponentRef property, GenApi::IEnumeration& enumeration);

/// Writes the property's value, with verification, unless the node is seen to hold it already.
/// False, and nothing written, for a node that has none of the typed interfaces.
bool CopyValueToNode(ComponentRef property, GenApi::IValue& node);

}  // namespace kq
