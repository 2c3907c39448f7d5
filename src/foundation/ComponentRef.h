#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "props/PropHandling.h"

namespace kq {

/// A 32-bit integer that any enumerator converts to, so that positions and values keep their names at the call site.
class IntOrEnum {
public:
    template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    constexpr IntOrEnum(T value) : m_value(static_cast<int32_t>(value)) {}

    constexpr operator int32_t() const { return m_value; }

private:
    int32_t m_value;
};

/// A text argument that borrows a literal or a std::string for the length of the call.
class TextArg {
public:
    constexpr TextArg(const char* text = "") : m_text(text != nullptr ? text : "") {}
    TextArg(const std::string& text) : m_text(text.c_str()) {}

    constexpr operator const char*() const { return m_text; }
    constexpr bool empty() const { return *m_text == '\0'; }

private:
    const char* m_text;
};

template <typename T>
struct DictEntry {
    std::string text;
    T value;
};

/// The handle of a list, property or method in the property library. It owns nothing and is copied freely; any thread
/// may use it. Every operation acts as the component's owner, so it may write read-only properties, and a failure is
/// thrown as the exception of PropertyErrors.h unless the operation says otherwise. Changes answer the component
/// itself.
///
/// A write runs the component's change handlers on the calling thread, and a read its read callback: mind the locks
/// held.
class ComponentRef {
public:
    /// No component.
    constexpr ComponentRef() = default;
    constexpr explicit ComponentRef(ComponentHandle handle) : m_handle(handle) {}
    static constexpr ComponentRef TopLevel() { return ComponentRef(kTopLevel); }

    constexpr ComponentHandle Handle() const { return m_handle; }
    /// The handle as an integer property holds it.
    constexpr int32_t AsInt() const { return static_cast<int32_t>(m_handle); }
    /// The position in the list that holds the component.
    constexpr int Position() const { return PositionOf(m_handle); }
    /// Whether a handle was assigned at all; IsValid() also asks whether its component still exists.
    constexpr explicit operator bool() const { return m_handle != kInvalidHandle; }
    constexpr auto operator<=>(const ComponentRef&) const = default;
    bool IsValid() const noexcept;

    // Sideways, within the list that holds this component.

    /// No component when the position is free.
    ComponentRef EntryAt(IntOrEnum position) const;
    /// Throws EComponentNotFound.
    ComponentRef FindChild(TextArg name) const;
    bool HasEntry(TextArg name) const;
    ComponentRef FirstInList() const;
    ComponentRef LastInList() const;
    /// No component after the last.
    ComponentRef NextSibling() const;

    // Up and down. Each lookup answers no component when there is none.

    ComponentRef GetParent() const;
    ComponentRef FirstChild() const;
    ComponentRef ChildAt(IntOrEnum position) const;
    ComponentRef ChildNamed(TextArg name) const;
    /// Anywhere below this list.
    ComponentRef FindComponentByName(TextArg name) const;
    std::vector<ComponentRef> Children() const;
    /// The list that this one was derived from, else the component itself.
    ComponentRef GetSource() const;

    // Attributes

    CellValue Query(Attribute attribute, std::span<const ParameterCell> input = {}) const;
    std::string QueryString(Attribute attribute) const;
    std::string GetName() const { return QueryString(Attribute::Name); }
    std::string GetDocString() const { return QueryString(Attribute::DocString); }
    std::string GetTypeName() const;
    ComponentType GetType() const { return static_cast<ComponentType>(Query(Attribute::Type).i32); }
    bool IsList() const { return GetType() == ComponentType::List; }
    bool IsProperty() const { return IsPropertyType(GetType()); }
    ListId GetListId() const { return Query(Attribute::ListId).handle; }
    uint32_t GetFlags() const { return static_cast<uint32_t>(Query(Attribute::Flags).i32); }
    /// Differs after any change in or below the component. A list's first entry answers for the whole list.
    int64_t GetChangeCounter() const { return Query(Attribute::ChangeCounter).i64; }
    int GetValueCount() const { return Query(Attribute::ValueCount).i32; }
    int GetEntryCount() const { return Query(Attribute::EntryCount).i32; }
    int GetDictSize() const { return Query(Attribute::DictionarySize).i32; }
    void* GetComponentUserData() const { return Query(Attribute::UserData).pointer; }
    bool HasValue(int index) const;
    size_t GetBinarySize(int index = 0) const;

    ComponentRef Set(Attribute attribute, std::span<const ParameterCell> cells) const;
    ComponentRef Set(Attribute attribute, ParameterCell cell) const { return Set(attribute, {&cell, 1}); }
    ComponentRef SetDocString(TextArg text) const { return Set(Attribute::DocString, TextCell(text)); }
    /// A list's caption or status line.
    ComponentRef SetText25(TextArg text) const { return Set(Attribute::Caption, TextCell(text)); }
    /// What a list holds.
    ComponentRef SetText31(TextArg text) const { return Set(Attribute::ContentDescriptor, TextCell(text)); }
    ComponentRef SetDisplayName(TextArg text) const { return Set(Attribute::DisplayName, TextCell(text)); }
    ComponentRef SetUserData(void* pointer) const { return Set(Attribute::UserData, PointerCell(pointer)); }
    ComponentRef SetValueCount(size_t count) const;
    ComponentRef SetMaxValueCount(size_t count) const;
    ComponentRef SetBinarySize(int length) const { return Set(Attribute::BinaryLength, IntCell(length)); }
    ComponentRef MarkOutOfDate() const { return Set(Attribute::OutOfDate, std::span<const ParameterCell>()); }
    ComponentRef SetVisibility(Visibility level) const;
    ComponentRef ChangeFlags(bool set, uint32_t mask) const;
    ComponentRef SetVisible(bool visible) const { return ChangeFlags(!visible, ComponentFlag::Invisible); }
    ComponentRef SetWritable(bool writable) const { return ChangeFlags(writable, ComponentFlag::Writable); }

    // Values. `index` counts from 0 or is a ValueIndex.

    int32_t ReadInt(int index = 0) const;
    int64_t ReadInt64(int index = 0) const;
    double ReadDouble(int index = 0) const;
    void* ReadPointer(int index = 0) const;
    bool ReadBool(int index = 0) const { return ReadInt(index) != 0; }
    template <typename Enum>
    Enum ReadEnum(int index = 0) const {
        return static_cast<Enum>(ReadInt(index));
    }
    std::string ReadString(int index = 0) const;
    std::vector<int32_t> ReadIntVector() const;
    std::vector<double> ReadDoubleVector() const;
    std::vector<uint8_t> ReadBinary(int index = 0) const;
    /// Without a format an enumerated value reads as its dictionary text.
    std::string ReadAsString(TextArg format = {}, int index = 0) const;
    std::string ReadFormattedString(TextArg format, TextArg separator, int first = 0, int last = INT32_MAX) const;

    ComponentRef WriteInt(IntOrEnum value, int index = 0) const;
    ComponentRef WriteInt64(int64_t value, int index = 0) const;
    ComponentRef WriteDouble(double value, int index = 0) const;
    ComponentRef WritePointer(void* value, int index = 0) const;
    ComponentRef WriteString(TextArg text, int index = 0) const;
    /// Writes as the client on whose behalf the driver acts: the write fails when a change handler refuses it, and the
    /// property then keeps what it held.
    ComponentRef WriteStringForClient(TextArg text) const;
    /// The property whose change handler refused this thread's last failed load, or its last failed write for a client.
    static ComponentRef LastRefused();
    ComponentRef WriteInts(std::span<const int32_t> values, int index = 0) const;
    ComponentRef WriteDoubles(std::span<const double> values, int index = 0) const;
    ComponentRef WriteStrings(std::span<const std::string> texts) const;
    ComponentRef WriteBinaryString(const void* data, size_t length, int index = 0) const;
    /// As WriteStringForClient().
    ComponentRef WriteBinaryStringForClient(const void* data, size_t length) const;
    /// Value 0 as a device holds it: the limits, which bind what clients write, do not apply.
    ComponentRef ReportInt64(int64_t value) const;
    ComponentRef ReportDouble(double value) const;

    // Whether a write would succeed. None of them throws a library failure.

    bool IsIntValueAcceptable(IntOrEnum value) const;
    bool IsInt64ValueAcceptable(int64_t value) const;
    bool IsStringValueAcceptable(TextArg text) const;
    bool AreStringValuesAcceptable(std::span<const std::string> texts) const;

    // The translation dictionary

    ComponentRef AddDictEntry(TextArg text, IntOrEnum value) const;
    ComponentRef AddDictEntry64(TextArg text, int64_t value) const;
    ComponentRef AddDictEntryDouble(TextArg text, double value) const;
    ComponentRef RemoveDictEntry(TextArg text) const;
    ComponentRef ClearDict() const;
    /// Of an integer property of either width.
    std::vector<DictEntry<int64_t>> ReadDict() const;
    std::vector<DictEntry<double>> ReadDictDouble() const;

    // Methods and callbacks; Handlers.h makes them from member functions.

    /// `method` runs after each change of this property, or of anything below this list.
    ComponentRef AttachCallback(ComponentRef method) const;
    ComponentRef AttachCallbackObject(CallbackId callback) const;
    ComponentRef DetachCallbackObject(CallbackId callback) const;
    /// Tells clients that this selector selects `selected`.
    ComponentRef LinkSelected(ComponentRef selected) const;
    CellValue Call(std::span<ParameterCell> parameters = {}) const;

    // Building below this list; each answers the new component. PropertyBuilder.h does it from tables.

    ComponentRef CreateList(TextArg name, size_t entryCount, uint32_t flags,
                            IntOrEnum position = InsertPosition::Append) const;
    /// A list that keeps following `source` in whatever it does not override. An empty name keeps the source's.
    ComponentRef CreateListFrom(ComponentRef source, TextArg name, IntOrEnum position = InsertPosition::Append) const;
    /// Such a list that lies in no list yet, for building aside; whoever makes it deletes it unless Adopt() takes it.
    static ComponentRef DeriveUnattachedList(ComponentRef source, TextArg name);
    /// Puts a list that lies in no list into this one, or deletes it when the library refuses that.
    ComponentRef Adopt(ComponentRef list, IntOrEnum position = InsertPosition::Append) const;
    /// An independent copy of `source`.
    ComponentRef CreateFromTemplate(ComponentRef source, TextArg name,
                                    IntOrEnum position = InsertPosition::Append) const;
    ComponentRef CreateListFromFile(TextArg fileName, IntOrEnum position = InsertPosition::Append) const;
    ComponentRef CreateProperty(TextArg name, ValueType type, uint32_t flags, size_t valueCount = 1,
                                TextArg format = {}, IntOrEnum position = InsertPosition::Append) const;
    ComponentRef CreateMethod(TextArg nameAndSignature, MethodHandler handler, std::span<const ParameterCell> context,
                              uint32_t flags, IntOrEnum position = InsertPosition::Append) const;
    /// Deletes this list with everything below it.
    void DeleteList() const;
    /// Ends the use of every method in or below this list and waits for their calls on other threads, so that the
    /// objects behind them can go. Hold no lock that they take. Does nothing for an invalid handle.
    void RetireMethods() const noexcept;
    /// The first half of RetireMethods(): no call begins any more, but those in flight go on and are not waited for.
    void RefuseMethods() const noexcept;
    /// Takes this component out of its list.
    void Remove() const;

    // This list in a file or the key store, under the library's global lock.

    void Store(TextArg name, uint32_t flags, int scope) const;
    void Load(TextArg name, uint32_t flags, int scope) const;

private:
    ComponentRef Checked(int32_t result, const char* detail = "") const;
    ComponentRef QueryComponent(Attribute attribute) const { return ComponentRef(Query(attribute).handle); }
    ComponentRef InsertIntoList(ListId parent, ListId list, int32_t position) const;

    ComponentHandle m_handle = kInvalidHandle;
};

using ComponentVisitor = std::function<void(ComponentRef)>;

/// Visits `start` and then, if it is a list, everything below it. An invalid handle visits nothing.
void VisitComponentTree(ComponentRef start, const ComponentVisitor& visitor);
/// Visits `first` and the entries after it, each list after its own entries.
void VisitComponentSiblings(ComponentRef first, const ComponentVisitor& visitor);
void SetTreeVisibility(ComponentRef start, Visibility level);

}  // namespace kq
