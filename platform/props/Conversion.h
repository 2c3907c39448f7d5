#pragma once

#include "props/Node.h"

/// Converts and checks single values on behalf of a property. Nothing here touches the tree.
namespace kq::props {

/// A caller's slot as a value of the property.
Value FromSlot(const Traits& property, ValueType type, CellValue slot);
/// A value of the property in a caller's slot of any type but `String`.
CellValue ToSlot(const Traits& property, const Value& value, ValueType type);

/// Throws unless the value agrees with the dictionary.
void CheckChoice(const Traits& property, const Value& value);
/// Throws unless the value agrees with the dictionary and the limits.
void CheckRange(const Traits& property, const Value& value);
/// Throws unless an integer lies a whole number of steps from the minimum.
void CheckStep(const Traits& property, const Value& value);

/// Takes a dictionary text, a number, or whatever `Render` makes of a value.
Value Parse(const Traits& property, std::string_view text);
/// The value for people to read: its dictionary text, else in `format`, else in the property's display format.
std::string Render(const Traits& property, const Value& value, std::string_view format = {});
/// A number without loss and in no locale.
std::string RenderPlain(ValueType type, const Value& value);
/// The dictionary's text for a value, combinations of bits included.
std::optional<std::string> DictionaryText(const Traits& property, const Value& value);

std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view digits);

}  // namespace kq::props
