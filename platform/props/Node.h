#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "props/PropHandling.h"

/// What the tree is made of. Everything here is guarded by the tree's lock (Tree.h) unless it is const or atomic.
namespace kq::props {

/// Thrown inside the library and turned into the result at its boundary.
struct Failure {
    std::int32_t code;
};

inline void Require(bool condition, std::int32_t otherwise) {
    if (!condition) [[unlikely]] {
        throw Failure{otherwise};
    }
}

/// An immutable text or byte block. Copies share the bytes, which keeps derived lists cheap and handed-out texts alive.
class Text {
public:
    Text() = default;
    explicit Text(std::string_view text)
        : m_bytes(text.empty() ? nullptr : std::make_shared<const std::string>(text)) {}

    std::string_view View() const { return m_bytes ? std::string_view(*m_bytes) : std::string_view(""); }
    const char* CString() const { return View().data(); }
    bool operator==(const Text& other) const { return m_bytes == other.m_bytes || View() == other.View(); }

private:
    std::shared_ptr<const std::string> m_bytes;
};

/// One value of a property, whose type says which member counts.
struct Value {
    std::int64_t bits = 0;  ///< an integer of either width, a pointer, or the bits of a double
    Text text;

    bool operator==(const Value&) const = default;
};

struct DictionaryEntry {
    Text text;
    std::int64_t bits = 0;

    bool operator==(const DictionaryEntry&) const = default;
};
using Dictionary = std::vector<DictionaryEntry>;

/// The callable part of a method component; it outlives the component for as long as a call needs it.
struct Method {
    const MethodHandler handler;
    const std::vector<ParameterCell> context;
    std::atomic<ComponentHandle> handle = kInvalidHandle;  ///< invalid again once the component is gone
    std::atomic<bool> retired = false;                     ///< no call begins any more
    std::atomic<int> running = 0;
};

struct Callback {
    const CallbackKind kind;
    const CallbackHandler handler;
    const std::vector<ParameterCell> context;
    bool deleted = false;
    int running = 0;
};

/// Everything of a component that a copy takes over and a derived component follows.
struct Traits {
    static constexpr std::size_t kConstantCount = -ValueIndex::Default;

    ComponentType type = ComponentType::List;
    std::uint32_t flags = 0;

    std::vector<Value> values;
    bool written = false;  ///< until then the values are the dictionary's first entry
    bool outOfDate = false;
    std::array<std::optional<Value>, kConstantCount> constants;
    std::shared_ptr<const Dictionary> dictionary;  ///< null when empty
    Text format;

    Text docString;
    Text caption;
    Text contentDescriptor;
    Text displayName;
    std::int64_t holdHandlers = 0;
    std::int64_t maxValueCount = 0;  ///< 0: not limited
    std::int64_t userData = 0;
    std::int64_t visibility = 0;
    std::int64_t binaryLength = 0;

    std::vector<std::shared_ptr<Method>> handlers;
    std::vector<std::shared_ptr<Callback>> callbacks;
    std::vector<Text> selectedNames;  ///< names, so that a copied selector selects within its own copy

    ValueType Type() const { return ValueTypeOf(type); }
    bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
    std::optional<Value>& Constant(std::int32_t index) { return constants[-index - 1]; }
    const std::optional<Value>& Constant(std::int32_t index) const { return constants[-index - 1]; }
    /// What a value holds before anything is written to it.
    Value Initial() const { return {.bits = dictionary ? dictionary->front().bits : 0}; }
};

/// The traits that a derived component overrides one by one. Flags are overridden bit by bit.
enum class Aspect : std::uint32_t {
    Shared = 0,  ///< reaches every derived component: attachments, links and marks
    Max = 1 << 0,
    Min = 1 << 1,
    Step = 1 << 2,
    Default = 1 << 3,
    Values = 1 << 4,
    Translation = 1 << 5,
    DocString = 1 << 6,
    Caption = 1 << 7,
    ContentDescriptor = 1 << 8,
    DisplayName = 1 << 9,
    MaxValueCount = 1 << 10,
    UserData = 1 << 11,
    Visibility = 1 << 12,
    BinaryLength = 1 << 13,
};

constexpr Aspect AspectOfConstant(std::int32_t index) {
    return static_cast<Aspect>(1U << (-index - 1));
}

struct Node;

/// Entries are put and vacated only through Put() and Vacate(), which keep `holes` up to date, so that a list fills in
/// time linear in its size however its entries are placed.
struct Entries {
    std::uint16_t listIndex = 0;
    std::vector<std::unique_ptr<Node>> slots;  ///< by position, with holes, but never one at the end
    std::set<std::size_t> holes;               ///< the empty positions below the end of `slots`
    std::unordered_map<std::string_view, Node*> byName;

    Node* At(std::size_t position) const { return position < slots.size() ? slots[position].get() : nullptr; }
    Node* Named(std::string_view name) const;
    /// The first entry at or after `position`.
    Node* From(std::size_t position) const;
    /// The first position at or after `position` that holds no entry.
    std::size_t FirstFree(std::size_t position) const;
    void Put(std::size_t position, std::unique_ptr<Node> entry);
    /// Destroys the entry.
    void Vacate(std::size_t position);
};

/// A component. A derived one holds its effective traits itself: changes are pushed to it, so reads never search.
struct Node {
    Text name;
    Traits traits;
    std::uint64_t changeCounter = 0;

    Node* parent = nullptr;
    std::uint16_t position = 0;

    Node* source = nullptr;
    std::vector<Node*> followers;  ///< the components whose source this is
    bool inherited = false;        ///< exists only because the source of its list has such an entry
    std::uint32_t overriddenAspects = 0;
    std::uint32_t overriddenFlags = 0;

    std::unique_ptr<Entries> entries;  ///< lists only
    std::shared_ptr<Method> method;    ///< methods only
    std::vector<Text> rendered;        ///< keeps the numbers that were last read as texts
};

inline void RequireOwner(Caller caller) {
    Require(caller != Caller::Client, errNoWriteRights);
}

inline void RequireWritable(const Node& node, Caller caller) {
    Require(caller != Caller::Client || node.traits.Has(ComponentFlag::Writable), errNoWriteRights);
}

inline void RequireResizable(const Node& node, Caller caller) {
    RequireWritable(node, caller);
    Require(caller != Caller::Client || !node.traits.Has(ComponentFlag::FixedSize), errNoModifySizeRights);
}

}  // namespace kq::props
