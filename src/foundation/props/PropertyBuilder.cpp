/*
 * Builds lists and properties from spec structures. The Add functions for properties create the
 * component first, then write limits or dictionary entries where there are some, then the initial
 * value, and finish in Describe(), which sets visibility and documentation and answers the
 * component. The three number types share AddNumber(), which is given the matching write method.
 * Fields left empty in a spec cause no write.
 */
#include "foundation/PropertyBuilder.h"

namespace kq {
namespace {

// Writes the same value to each element and, for a property with a default, to the default as
// well. A count of 3 gives the indices 0, 1 and 2 and then ValueIndex::Default.
template <typename Spec, typename Write>
void WriteInitialValue(const Spec& spec, const Write& write) {
    for (size_t index = 0; index < spec.count; ++index) {
        write(static_cast<int>(index));
    }
    if ((spec.flags & ComponentFlag::HasDefault) != 0) {
        write(ValueIndex::Default);
    }
}

// `write` is a pointer to a ComponentRef method and must fit `type`, as WriteDouble fits Double;
// nothing here checks the pair.
template <typename T, typename Writer>
ComponentRef AddNumber(ComponentRef list, const NumberSpec<T>& spec, ValueType type, Writer write) {
    const ComponentRef property =
        list.CreateProperty(spec.name, type, spec.flags, spec.count, spec.format, spec.position);
    // Pairs each optional limit with the special index under which it is stored. A limit without a
    // value is skipped, and the property keeps what it was created with.
    const std::pair<std::optional<T>, int> limits[] = {
        {spec.min, ValueIndex::Min}, {spec.max, ValueIndex::Max}, {spec.step, ValueIndex::Step}};
    for (const auto& [limit, index] : limits) {
        if (limit) {
            (property.*write)(*limit, index);
        }
    }
    if (spec.value) {
        WriteInitialValue(spec, [&](int index) { (property.*write)(*spec.value, index); });
    }
    return Describe(property, spec.visibility, spec.doc);
}

}  // namespace

ComponentRef Describe(ComponentRef component, std::optional<Visibility> visibility, TextArg doc) {
    if (visibility) {
        component.SetVisibility(*visibility);
    }
    return doc.empty() ? component : component.SetDocString(doc);
}

ComponentRef AddList(ComponentRef parent, const ListSpec& spec) {
    const ComponentRef list = parent.CreateList(spec.name, spec.count, spec.flags, spec.position);
    if (!spec.caption.empty()) {
        list.SetText25(spec.caption);
    }
    return Describe(list, spec.visibility, spec.doc);
}

ComponentRef AddInt(ComponentRef list, const IntSpec& spec) {
    return AddNumber(list, spec, ValueType::Int, &ComponentRef::WriteInt);
}

ComponentRef AddInt64(ComponentRef list, const Int64Spec& spec) {
    return AddNumber(list, spec, ValueType::Int64, &ComponentRef::WriteInt64);
}

ComponentRef AddDouble(ComponentRef list, const DoubleSpec& spec) {
    return AddNumber(list, spec, ValueType::Double, &ComponentRef::WriteDouble);
}

// Adds to the entries that are already there without clearing them, and answers the property for
// further calls.
ComponentRef AddChoices(ComponentRef property, std::span<const Choice> choices) {
    for (const Choice& choice : choices) {
        property.AddDictEntry(choice.text, choice.value);
    }
    return property;
}

// An enumeration is an Int property with a dictionary. The entries go in before the value, so the
// value already has its text when it is written.
ComponentRef AddEnum(ComponentRef list, const EnumSpec& spec) {
    const ComponentRef property =
        list.CreateProperty(spec.name, ValueType::Int, spec.flags, spec.count, spec.format, spec.position);
    AddChoices(property, spec.choices);
    if (spec.value) {
        WriteInitialValue(spec, [&](int index) { property.WriteInt(*spec.value, index); });
    }
    return Describe(property, spec.visibility, spec.doc);
}

ComponentRef AddString(ComponentRef list, const StringSpec& spec) {
    const ComponentRef property =
        list.CreateProperty(spec.name, ValueType::String, spec.flags, spec.count, {}, spec.position);
    // An empty text counts as no value: neither the elements nor the default are written then,
    // even if the flags ask for a default.
    if (!spec.value.empty()) {
        WriteInitialValue(spec, [&](int index) { property.WriteString(spec.value, index); });
    }
    return Describe(property, spec.visibility, spec.doc);
}

}  // namespace kq
