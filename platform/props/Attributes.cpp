// The exported functions that query and set attributes.

#include <algorithm>
#include <utility>

#include "props/Locks.h"
#include "props/Values.h"

using namespace kq;
using namespace kq::props;

namespace {

/// An attribute that is nothing but a stored field.
template <typename T>
struct Field {
    Attribute attribute;
    Aspect aspect;
    T Traits::*member;
    bool wide = false;  ///< a number that is passed in all 64 bits
};

constexpr Field<Text> kTextFields[] = {
    {Attribute::DocString, Aspect::DocString, &Traits::docString},
    {Attribute::Caption, Aspect::Caption, &Traits::caption},
    {Attribute::ContentDescriptor, Aspect::ContentDescriptor, &Traits::contentDescriptor},
    {Attribute::DisplayName, Aspect::DisplayName, &Traits::displayName},
};

constexpr Field<std::int64_t> kNumberFields[] = {
    {Attribute::UserData, Aspect::UserData, &Traits::userData, true},
    {Attribute::MaxValueCount, Aspect::MaxValueCount, &Traits::maxValueCount, true},
    {Attribute::Visibility, Aspect::Visibility, &Traits::visibility},
    {Attribute::BinaryLength, Aspect::BinaryLength, &Traits::binaryLength},
};

struct TypeName {
    ComponentType type;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {ComponentType::IntProperty, "integer property"},
    {ComponentType::DoubleProperty, "double property"},
    {ComponentType::PointerProperty, "pointer property"},
    {ComponentType::StringProperty, "string property"},
    {ComponentType::Int64Property, "64-bit integer property"},
    {ComponentType::List, "list"},
    {ComponentType::Method, "method"},
};

template <typename T, std::size_t N>
const Field<T>* FindField(const Field<T> (&fields)[N], Attribute attribute) {
    const auto* found = std::ranges::find(fields, attribute, &Field<T>::attribute);
    return found == std::end(fields) ? nullptr : found;
}

template <typename T>
void SetField(Tree& tree, Node& origin, const Field<T>& field, const T& value) {
    tree.Change(origin, field.aspect,
                [&](Node& node) { return std::exchange(node.traits.*field.member, value) != value; });
}

/// The cells that a caller passed, of which only the values count.
class Arguments {
public:
    Arguments(const ParameterCell* cells, std::size_t count) : m_cells(cells), m_count(count) {}

    CellValue operator[](std::size_t index) const {
        Require(index < m_count, errWrongParamCount);
        Require(m_cells, errInvalidInputParameter);
        return m_cells[index].value;
    }

    std::string_view Name() const {
        Require((*this)[0].text, errInvalidInputParameter);
        return (*this)[0].text;
    }

private:
    const ParameterCell* m_cells;
    std::size_t m_count;
};

const Node& AsList(const Node& node) {
    Require(node.entries != nullptr, errNotAList);
    return node;
}

const Traits& AsProperty(const Node& node) {
    Require(IsPropertyType(node.traits.type), errNotAProperty);
    return node.traits;
}

const Node& ListOrHolder(const Node& node) {
    return node.entries ? node : *node.parent;
}

/// The top level and an unattached list have no holder and answer for their own entries.
const Entries& Siblings(const Node& node) {
    return *(node.parent ? *node.parent : node).entries;
}

std::uint64_t ChangeCounter(const Node& node) {
    const bool standsForList = !node.entries && node.parent->entries->From(0) == &node;
    return (standsForList ? *node.parent : node).changeCounter;
}

const Node* SelectedFeature(const Node& selector, std::int32_t index) {
    const auto& names = selector.traits.selectedNames;
    if (index < 0 || index >= std::ssize(names)) {
        return nullptr;
    }
    for (const Node* list = selector.parent; list; list = list->parent) {
        if (const Node* found = Tree::FindBelow(*list, names[index].View(), -1)) {
            return found;
        }
    }
    return nullptr;
}

std::optional<const Node*> Navigate(const Node& node, Attribute attribute, const Arguments& input) {
    switch (attribute) {
    case Attribute::Parent:
        return node.parent;
    case Attribute::SiblingByName: {
        const Node* found = Siblings(node).Named(input.Name());
        Require(found, errComponentNotFound);
        return found;
    }
    case Attribute::NextSibling:
        return node.parent ? node.parent->entries->From(node.position + 1) : nullptr;
    case Attribute::FirstSibling:
        return Siblings(node).From(0);
    case Attribute::LastSibling:
        return Siblings(node).At(Siblings(node).slots.size() - 1);
    case Attribute::FirstChild:
        return AsList(node).entries->From(0);
    case Attribute::Source:
        return node.entries && node.source ? node.source : &node;
    case Attribute::SelectedFeature:
        return SelectedFeature(node, input[0].i32);
    default:
        return std::nullopt;
    }
}

std::int64_t QueryNumber(const Tree& tree, const Node& node, Attribute attribute, const Arguments& input) {
    switch (attribute) {
    case Attribute::ListId:
        return Tree::IdOf(AsList(node));
    case Attribute::ValueCount:
        return std::ssize(AsProperty(node).values);
    case Attribute::DictionarySize:
        return AsProperty(node).dictionary ? std::ssize(*node.traits.dictionary) : 0;
    case Attribute::AppendPosition:
        return static_cast<std::int64_t>(tree.AppendPosition(ListOrHolder(node)));
    case Attribute::FirstFreePosition:
        return static_cast<std::int64_t>(tree.FirstFreePosition(ListOrHolder(node)));
    case Attribute::EntryCount:
        return std::ssize(ListOrHolder(node).entries->byName);
    case Attribute::ChangeCounter:
        return static_cast<std::int64_t>(ChangeCounter(node));
    case Attribute::HasValue:
        return FindValue(AsProperty(node), input[0].i32) != nullptr;
    case Attribute::HasEntry:
        return Siblings(node).Named(input.Name()) != nullptr;
    case Attribute::Flags:
        return node.traits.flags;
    case Attribute::Type:
        return static_cast<std::int64_t>(node.traits.type);
    case Attribute::HoldHandlers:
        return node.traits.holdHandlers;
    default:
        break;
    }
    if (const auto related = Navigate(node, attribute, input)) {
        return Tree::HandleOf(*related);
    }
    const auto* field = FindField(kNumberFields, attribute);
    Require(field, errUnsupportedParameter);
    return node.traits.*field->member;
}

void Query(ComponentHandle component, Attribute attribute, const Arguments& input, ParameterCell& answer,
           Caller caller) {
    Tree& tree = Tree::Instance();
    auto lock = tree.Lock();
    if (attribute == Attribute::IsValid) {
        answer = Int64Cell(tree.Find(component) != nullptr);
        return;
    }
    if (attribute == Attribute::LastRefused) {
        answer = Int64Cell(LastRefused());
        return;
    }
    const Node& node = tree.Get(component);
    if (attribute == Attribute::Name) {
        answer = TextCell(HandOut(node.name));
    } else if (attribute == Attribute::TypeName) {
        const char* name = std::ranges::find(kTypeNames, node.traits.type, &TypeName::type)->name;
        CopyOut(name, static_cast<char*>(answer.value.pointer), input[0].i64);
    } else if (attribute == Attribute::BinarySize) {
        const Traits& traits = PrepareRead(lock, component, input[0].i32, caller).traits;
        Require(traits.Type() == ValueType::String, errInvalidValueType);
        answer = Int64Cell(std::ssize(GetValue(traits, input[0].i32).text.View()));
    } else if (const auto* field = FindField(kTextFields, attribute)) {
        answer = TextCell(HandOut(node.traits.*field->member));
    } else {
        answer = Int64Cell(QueryNumber(tree, node, attribute, input));
    }
}

void HoldHandlers(Tree& tree, Node& origin, std::int32_t hold, PendingHandlers& handlers) {
    tree.Change(origin, Aspect::Shared, [&](Node& node) {
        const bool released = std::exchange(node.traits.holdHandlers, hold) != 0 && hold == 0;
        if (released) {
            handlers.Collect(node);
        }
        return released;
    });
}

void MarkOutOfDate(Tree& tree, Node& origin) {
    tree.Change(origin, Aspect::Shared, [](Node& node) {
        node.traits.outOfDate = true;
        return true;
    });
}

void Set(Tree& tree, Node& node, Attribute attribute, const Arguments& cells, PendingHandlers& handlers) {
    if (attribute == Attribute::Flags) {
        tree.ChangeFlags(node, cells[0].i32 != 0, static_cast<std::uint32_t>(cells[1].i32));
    } else if (attribute == Attribute::HoldHandlers) {
        HoldHandlers(tree, node, cells[0].i32, handlers);
    } else if (attribute == Attribute::OutOfDate) {
        MarkOutOfDate(tree, node);
    } else if (const auto* text = FindField(kTextFields, attribute)) {
        SetField(tree, node, *text, Text(cells[0].text ? cells[0].text : ""));
    } else {
        const auto* number = FindField(kNumberFields, attribute);
        Require(number, errUnsupportedParameter);
        SetField(tree, node, *number, number->wide ? cells[0].i64 : cells[0].i32);
    }
}

}  // namespace

std::int32_t phGetAttribute(ComponentHandle component, Attribute attribute, const ParameterCell* input,
                            std::size_t inputCount, ParameterCell* answer, std::size_t answerCount, Caller caller) {
    return Guarded([&] {
        Require(answer && answerCount > 0, errInvalidInputParameter);
        Query(component, attribute, {input, inputCount}, *answer, caller);
    });
}

std::int32_t phSetAttribute(ComponentHandle component, Attribute attribute, const ParameterCell* cells,
                            std::size_t cellCount, Caller caller) {
    if (attribute == Attribute::RetireMethods || attribute == Attribute::RefuseMethods) {
        return Guarded([&] {
            RequireOwner(caller);
            RetireMethods(component, attribute == Attribute::RetireMethods);
        });
    }
    if (attribute == Attribute::ValueCount) {
        return Guarded(
            [&] { ResizeValues(component, Arguments(cells, cellCount)[0].i64, caller, caller == Caller::Client); });
    }
    PendingHandlers handlers;
    const std::int32_t result = WithTree([&](Tree& tree) {
        Node& node = tree.Get(component);
        RequireOwner(caller);
        Set(tree, node, attribute, Arguments(cells, cellCount), handlers);
    });
    handlers.Fire(false);  // the owner's own changes
    return result;
}

std::int32_t phLinkSelector(ComponentHandle selector, ComponentHandle selected, Caller caller) {
    return WithTree([&](Tree& tree) {
        Node& origin = tree.Get(selector);
        const Text name = tree.Get(selected).name;
        RequireOwner(caller);
        tree.Change(origin, Aspect::Shared, [&](Node& node) {
            auto& names = node.traits.selectedNames;
            const bool isNew = std::ranges::find(names, name) == names.end();
            if (isNew) {
                names.push_back(name);
            }
            return isNew;
        });
    });
}
