#pragma once

#include <optional>
#include <span>

#include "foundation/ComponentRef.h"

/// Creates lists and properties from descriptions, which can stand in constexpr tables:
///
///     constexpr Choice kModes[] = {{"Off", Mode::Off}, {"On", Mode::On}};
///     AddEnum(list, {.name = "Mode", .position = Entry::Mode, .choices = kModes, .doc = "Switches the filter"});
///     AddInt(list, {.name = "Count", .position = Entry::Count, .min = 1, .max = 255, .value = 5});
///
/// The fields have the same order in every description: name, position, flags, count, format, choices or limits, value,
/// visibility, doc. What is left out is not written. A value goes into every one of `count` slots.
namespace kq {

struct Choice {
    const char* text;
    IntOrEnum value;
};

inline constexpr Choice kOffOn[] = {{"Off", 0}, {"On", 1}};
inline constexpr Choice kNoYes[] = {{"No", 0}, {"Yes", 1}};

struct ListSpec {
    TextArg name;
    IntOrEnum position = InsertPosition::Append;
    uint32_t flags = ComponentFlag::ReadWrite;
    size_t count = 0;  ///< of entries, for a list of fixed size
    std::optional<Visibility> visibility;
    TextArg doc;
    TextArg caption;
};

template <typename T>
struct NumberSpec {
    TextArg name;
    IntOrEnum position = InsertPosition::Append;
    uint32_t flags = ComponentFlag::ReadWriteFixed;
    size_t count = 1;
    TextArg format;
    std::optional<T> min;
    std::optional<T> max;
    std::optional<T> step;
    std::optional<T> value;  ///< with ComponentFlag::HasDefault also the default
    std::optional<Visibility> visibility;
    TextArg doc;
};

using IntSpec = NumberSpec<int32_t>;
using Int64Spec = NumberSpec<int64_t>;
using DoubleSpec = NumberSpec<double>;

struct EnumSpec {
    TextArg name;
    IntOrEnum position = InsertPosition::Append;
    uint32_t flags = ComponentFlag::ReadWriteFixed;
    size_t count = 1;
    TextArg format;
    std::span<const Choice> choices;
    std::optional<IntOrEnum> value;  ///< else the first choice; with ComponentFlag::HasDefault also the default
    std::optional<Visibility> visibility;
    TextArg doc;
};

struct StringSpec {
    TextArg name;
    IntOrEnum position = InsertPosition::Append;
    uint32_t flags = ComponentFlag::ReadWriteFixed;
    size_t count = 1;
    TextArg value;
    std::optional<Visibility> visibility;
    TextArg doc;
};

ComponentRef AddList(ComponentRef parent, const ListSpec& spec);
ComponentRef AddInt(ComponentRef list, const IntSpec& spec);
ComponentRef AddInt64(ComponentRef list, const Int64Spec& spec);
ComponentRef AddDouble(ComponentRef list, const DoubleSpec& spec);
ComponentRef AddEnum(ComponentRef list, const EnumSpec& spec);
ComponentRef AddString(ComponentRef list, const StringSpec& spec);

ComponentRef AddChoices(ComponentRef property, std::span<const Choice> choices);
/// Sets whichever of the two is given.
ComponentRef Describe(ComponentRef component, std::optional<Visibility> visibility, TextArg doc);

}  // namespace kq
