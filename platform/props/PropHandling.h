#pragma once

/// The property library: a process-wide tree of lists, properties and methods that is reached through handles.
///
/// Every function may be called from any thread, answers 0 or a negative `kq::PropHandlingError`, and never throws.
/// The library's own lock is never held while a method, change handler or callback runs, so these may block and may
/// call back into the library. Reading or writing a number by handle takes constant time and allocates nothing.

#include <cstddef>
#include <cstdint>

namespace kq {

/// The holding list in the high 16 bits, the position in that list in the low 16 bits.
/// Handle 0 stands for the top level, which holds every list that was inserted into list id 0.
using ComponentHandle = std::uint32_t;

inline constexpr ComponentHandle kInvalidHandle = 0xFFFFFFFF;
inline constexpr ComponentHandle kTopLevel = 0;

/// The handle of the entry at `position` of a list, given the list's id or the handle of any of its entries.
constexpr ComponentHandle EntryHandle(std::uint32_t listIdOrSibling, std::uint32_t position) {
    return (listIdOrSibling & 0xFFFF0000) | (position & 0xFFFF);
}

constexpr std::uint16_t PositionOf(ComponentHandle handle) {
    return static_cast<std::uint16_t>(handle);
}

enum PropHandlingError : std::int32_t {
    errNotAList = -2000,
    errNotAProperty = -2001,
    errNotAMethod = -2002,
    errNoReadRights = -2003,
    errNoWriteRights = -2004,
    errNoModifySizeRights = -2005,
    errIncompatibleComponents = -2006,
    errNoUserAllocatedMemory = -2007,
    errUnsupportedParameter = -2008,
    errSizeMismatch = -2009,
    errImplementationMissing = -2010,
    errInvalidValue = -2012,
    errTranslationTableCorrupted = -2013,
    errValIDOutOfBounds = -2014,
    errTranslationTableNotDefined = -2015,
    errInvalidValueType = -2016,
    errValTooLarge = -2017,
    errValTooSmall = -2018,
    errComponentNotFound = -2019,
    errInvalidListID = -2020,
    errComponentIDInvalid = -2021,
    errListEntryOccupied = -2022,
    errComponentHasOwnerAlready = -2023,
    errComponentAlreadyRegistered = -2024,
    errCantAccessData = -2025,
    errMethodPtrInvalid = -2026,
    errInvalidParameterList = -2027,
    errInvalidInputParameter = -2029,
    errInputBufferTooSmall = -2031,
    errWrongParamCount = -2032,
    errUnsupportedOperation = -2033,
    errCantSerializeData = -2034,
    errInvalidFileContent = -2035,
    errValidationFailed = -2038,
};

/// The last argument of most functions. Only an owner may write read-only properties, resize fixed ones, write integers
/// off their step, and change constants, dictionaries and attributes other than the value count.
enum class Caller : std::int32_t { Client = 0, Owner = 1 };

/// The type of a property's values and of a value buffer (up to `Int64`), and the kind of a cell.
enum class ValueType : std::int32_t {
    None = 0,
    Int = 1,
    Double = 2,
    Pointer = 3,
    String = 4,
    Int64 = 5,
    Handle = 6,
    Visibility = 11,
};

enum class ComponentType : std::int32_t {
    IntProperty = 0x10001,
    DoubleProperty = 0x10002,
    PointerProperty = 0x10003,
    StringProperty = 0x10004,
    Int64Property = 0x10005,
    List = 0x20000,
    Method = 0x40000,
};

inline constexpr std::int32_t kPropertyTypeBit = 0x10000;

constexpr bool IsPropertyType(ComponentType type) {
    return (static_cast<std::int32_t>(type) & kPropertyTypeBit) != 0;
}

/// `None` for lists and methods.
constexpr ValueType ValueTypeOf(ComponentType type) {
    return static_cast<ValueType>(static_cast<std::int32_t>(type) & 0xFFFF);
}

namespace ComponentFlag {
enum : std::uint32_t {
    Readable = 0x1,
    Writable = 0x2,
    FixedSize = 0x4,  ///< clients cannot change the value count (of a list: its entries)
    Invisible = 0x10,
    CombinableBits = 0x20,  ///< dictionary values may be ORed
    ValueList = 0x40,       ///< the values are shown as a list
    NotStored = 0x80,       ///< a list that is left out when the list above it is stored
    HasDefault = 0x100,     ///< keeps a value at `ValueIndex::Default`
    NotImplemented = 0x400,
    Binary = 0x800,

    ReadWrite = Readable | Writable,
    ReadOnlyFixed = Readable | FixedSize,
    ReadWriteFixed = ReadWrite | FixedSize,
};
}  // namespace ComponentFlag

/// Values are addressed from 0; these address a property's constants.
namespace ValueIndex {
enum : std::int32_t { Max = -1, Min = -2, Step = -3, Default = -4 };
}

/// Positions from 0 on are explicit. Lists are sparse and entries never shift.
namespace InsertPosition {
enum : std::int32_t { Append = -1, FirstFree = -2 };
}

enum class Visibility : std::int32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };

namespace StorageFlag {
enum : std::uint32_t {
    File = 0,
    Registry = 0x1,           ///< the key store instead of a file
    VolatileHierarchy = 0x4,  ///< not examined by the library
    Documentation = 0xC0,     ///< documentation texts instead of values
    ExactFileName = 0x400,    ///< never append ".xml"
    Loading = 0x8000,  ///< a value that its property refuses does not fail the load; a change handler's refusal does
};
}

/// Which part of the key store is meant; every value but 0 is the user's.
namespace StorageScope {
enum : std::int32_t { Machine = 0, User = 1 };
}

/// What `phGetAttribute` answers (get) and `phSetAttribute` changes (set). A number is answered in all 64 bits of the
/// cell's value; a text stays valid until the component changes, and in any case while the thread holds the value lock.
/// "The list" is the component if it is a list, else the list that holds it.
enum class Attribute : std::int32_t {
    ListId = 1,           ///< get: the id of a list
    Parent = 3,           ///< get: the handle of the list that holds the component
    ValueCount = 6,       ///< get; set: (Int64)
    DictionarySize = 7,   ///< get
    SiblingByName = 8,    ///< get (text): the entry of that name in the list that holds the component
    IsValid = 9,          ///< get: never fails
    Name = 11,            ///< get
    AppendPosition = 12,  ///< get: where an entry appended to the list lands; its entry count if it has no holes
    NextSibling = 13,     ///< get: `kInvalidHandle` after the last
    FirstSibling = 14,    ///< get
    /// get: differs after any change in the component or below it; counters of different components may be compared.
    /// A property or method that is the first entry of a list answers for the whole list.
    ChangeCounter = 15,
    HasValue = 17,           ///< get (value index)
    Flags = 20,              ///< get; set: (Int64 1 to set or 0 to clear, mask)
    Type = 21,               ///< get: a `ComponentType`
    HasEntry = 22,           ///< get (text): whether `SiblingByName` would succeed
    Source = 23,             ///< get: the list that a list was derived from, else the component itself
    DocString = 24,          ///< get; set: (text)
    Caption = 25,            ///< get; set: (text)
    HoldHandlers = 26,       ///< get; set: (Int) 1 holds the change handlers back, going back to 0 fires them once
    ContentDescriptor = 31,  ///< get; set: (text)
    FirstChild = 34,         ///< get: `kInvalidHandle` for an empty list
    BinarySize = 36,         ///< get (value index): bytes held there
    FirstFreePosition = 37,  ///< get: of the list
    TypeName = 38,           ///< get (Int64 buffer size): written into the buffer that the answer cell points to
    MaxValueCount = 40,      ///< get; set: (Int64) the count up to which clients may grow a property
    UserData = 42,           ///< get; set: (pointer)
    LastSibling = 43,        ///< get: the last entry of the list that holds the component
    EntryCount = 44,         ///< get: of the list
    Visibility = 45,         ///< get; set: (level)
    SelectedFeature = 46,    ///< get (Int n): the n-th component that a selector selects, or `kInvalidHandle`
    DisplayName = 48,        ///< get; set: (text)
    BinaryLength = 49,       ///< get; set: (Int) the byte length that a binary property is meant to hold
    OutOfDate = 50,          ///< set, without cells: counts as a change, and so does the next write
    /// set, without cells: no call of a method in or below the list begins any more (`errMethodPtrInvalid`), and the
    /// calls in flight on other threads have ended when it returns. After it the methods' contexts may be freed.
    RetireMethods = 51,
    /// get, on any component: the property whose change handler refused the last write or load of this thread that
    /// failed so, or `kInvalidHandle`.
    LastRefused = 52,
    /// set, without cells: the first half of RetireMethods, which does not wait for the calls in flight.
    RefuseMethods = 53,
};

/// Names a list as a whole. Its high 16 bits are those of its entries' handles; it is also a handle of the list itself.
using ListId = std::uint32_t;

/// An 8-byte slot. `CellValue{.i32 = 5}` leaves the upper half undefined, and the library does not look at it.
union CellValue {
    std::int64_t i64;
    std::int32_t i32;
    ComponentHandle handle;
    double f64;
    void* pointer;
    const char* text;
};

/// Carries attribute values, handler contexts, method parameters and proposed values.
struct ParameterCell {
    ValueType kind = ValueType::None;
    std::int32_t reserved = 0;
    CellValue value{};
};
static_assert(sizeof(ParameterCell) == 16 && offsetof(ParameterCell, value) == 8);

constexpr ParameterCell IntCell(std::int32_t value) {
    return {.kind = ValueType::Int, .value = {.i32 = value}};
}
constexpr ParameterCell Int64Cell(std::int64_t value) {
    return {.kind = ValueType::Int64, .value = {.i64 = value}};
}
constexpr ParameterCell PointerCell(void* value) {
    return {.kind = ValueType::Pointer, .value = {.pointer = value}};
}
constexpr ParameterCell TextCell(const char* value) {
    return {.kind = ValueType::String, .value = {.text = value}};
}

/// Slots that the caller owns. Texts that a read puts there belong to the library (see `phLockValues`).
struct ValueBuffer {
    ValueType type = ValueType::None;
    std::uint64_t count = 0;
    CellValue* values = nullptr;
};
static_assert(offsetof(ValueBuffer, count) == 8 && offsetof(ValueBuffer, values) == 16);

enum class WriteMode : std::int32_t {
    Plain = 1,
    Binary = 2,  ///< texts of explicit length: one `Int64` parameter cell for each
    /// The owner's report of what a device holds, which the limits do not bound; its choices still do.
    Reported = 3,
};

/// The body of a method. `parameters` are the caller's own cells; a change handler gets one, with the handle of the
/// changed component. The result is a 32-bit integer, or a pointer for the result letter 'p'.
using MethodHandler = std::intptr_t (*)(ComponentHandle method, void* unused, const ParameterCell* context,
                                        std::size_t contextCount, ParameterCell* parameters,
                                        std::size_t parameterCount);

enum class CallbackKind : std::int32_t {
    Read = 1,       ///< runs before every read of a value (not of a constant); it may write the property
    Validator = 2,  ///< runs before every write of values
};

/// A non-zero result becomes the result of the read or write. Only a validator gets `proposed` values.
using CallbackHandler = std::int32_t (*)(ComponentHandle component, void* unused, const ParameterCell* context,
                                         std::size_t contextCount, const ParameterCell* proposed,
                                         std::size_t proposedCount);

/// Names a callback object; never reused.
enum class CallbackId : std::uint64_t { None = 0 };

}  // namespace kq

#pragma GCC visibility push(default)
extern "C" {

// Attributes

std::int32_t phGetAttribute(kq::ComponentHandle component, kq::Attribute attribute, const kq::ParameterCell* input,
                            std::size_t inputCount, kq::ParameterCell* answer, std::size_t answerCount,
                            kq::Caller caller);
std::int32_t phSetAttribute(kq::ComponentHandle component, kq::Attribute attribute, const kq::ParameterCell* cells,
                            std::size_t cellCount, kq::Caller caller);
std::int32_t phLinkSelector(kq::ComponentHandle selector, kq::ComponentHandle selected, kq::Caller caller);

// Methods, change handlers and callbacks

/// `result` may be null. The handler checks the parameters itself.
std::int32_t phCallMethod(kq::ComponentHandle method, kq::ParameterCell* parameters, std::size_t parameterCount,
                          kq::CellValue* result, kq::Caller caller);
/// Has `method` called on the writing thread after each real change of a property's values. Attached to a list, it is
/// called with the list's handle for a change anywhere below it. `options` is 0.
std::int32_t phAttachHandlerMethod(kq::ComponentHandle component, kq::ComponentHandle method, std::int32_t options,
                                   kq::Caller caller);
std::int32_t phCreateCallback(kq::CallbackKind kind, kq::CallbackHandler handler, const kq::ParameterCell* context,
                              std::size_t contextCount, kq::CallbackId* callback, kq::Caller caller);
/// Returns once the callback has ended on every other thread, so hold no lock that the callback takes.
std::int32_t phDeleteCallback(kq::CallbackId callback, kq::Caller caller);
/// Attaching twice and detaching what is not attached do nothing.
std::int32_t phAttachCallback(kq::ComponentHandle component, kq::CallbackId callback, kq::Caller caller);
std::int32_t phDetachCallback(kq::ComponentHandle component, kq::CallbackId callback, kq::Caller caller);

// Building the tree. `position` goes in as a position or an `InsertPosition` and comes back as the new handle.

std::int32_t phCreateList(kq::ListId* list, const char* name, std::uint64_t entryCount, std::uint32_t flags,
                          kq::Caller caller);
/// A deep and independent copy. A null or empty `name` keeps the source's.
std::int32_t phCopyList(kq::ListId* list, kq::ListId source, const char* name, kq::Caller caller);
/// A list that follows its source in everything, later entries included, except for what is changed in it.
std::int32_t phDeriveList(kq::ListId* list, kq::ListId source, const char* name, kq::Caller caller);
std::int32_t phInsertIntoList(kq::ListId parent, kq::ListId list, std::int32_t* position, kq::Caller caller);
/// Calls that are in flight run to their end; lists derived from this one keep what they have.
std::int32_t phDeleteList(kq::ListId list, kq::Caller caller);
std::int32_t phRemoveEntry(kq::ComponentHandle entry, kq::Caller caller);
/// `format` is a printf format with one conversion, or null or empty.
std::int32_t phCreateProperty(kq::ListId list, const char* name, kq::ValueType type, std::uint64_t valueCount,
                              std::uint32_t flags, const char* format, std::int32_t* position, kq::Caller caller);
std::int32_t phCreateMethod(kq::ListId list, const char* name, kq::MethodHandler handler,
                            const kq::ParameterCell* context, std::size_t contextCount, std::uint32_t flags,
                            std::int32_t* position, kq::Caller caller);
/// Searches below `start` (beside it, if it is no list), nearest level first; `kInvalidHandle` when there is none.
/// `options` is 0; `maxDepth` counts the levels of sub-lists to enter, -1 for all.
std::int32_t phFindComponent(kq::ComponentHandle* found, kq::ComponentHandle start, const char* name,
                             std::int32_t options, std::int32_t maxDepth, kq::Caller caller);

// Translation dictionaries

/// `value` has the property's type. Adding a text again replaces its value.
std::int32_t phDictAdd(kq::ComponentHandle property, const char* text, kq::CellValue value, kq::Caller caller);
std::int32_t phDictRemove(kq::ComponentHandle property, const char* text, kq::Caller caller);
std::int32_t phDictClear(kq::ComponentHandle property, kq::Caller caller);
std::int32_t phDictRead(kq::ComponentHandle property, kq::ValueBuffer* texts, kq::ValueBuffer* values,
                        kq::Caller caller);

// Values

std::int32_t phReadValues(kq::ComponentHandle property, kq::ValueBuffer* buffer, std::int32_t index, kq::Caller caller);
/// Writes all of the values or none. A client's write answers what the change handlers answer: the first that fails
/// (a negative answer) ends the write with its code, and the property keeps what it held, or what a handler has written
/// meanwhile. The owner's own writes stand whatever the handlers answer.
std::int32_t phWriteValues(kq::ComponentHandle property, const kq::ValueBuffer* buffer, std::int32_t index,
                           kq::WriteMode mode, const kq::ParameterCell* parameters, std::size_t parameterCount,
                           kq::Caller caller);
/// Answers what `phWriteValues` would, and writes nothing.
std::int32_t phTestValues(kq::ComponentHandle property, const kq::ValueBuffer* buffer, std::int32_t index,
                          kq::WriteMode mode, const kq::ParameterCell* parameters, std::size_t parameterCount,
                          kq::Caller caller);
/// `errInputBufferTooSmall` when the value holds more than `size` bytes.
std::int32_t phReadBinary(kq::ComponentHandle property, void* destination, std::size_t size, std::int32_t index,
                          kq::Caller caller);
/// `*size` goes in as the size of `buffer` and comes back as the size that the text needs, terminator included.
/// A value reads as its dictionary text, else in `format`, else in the property's display format. Binary data reads as
/// "0x" and hex digits, a form that a plain write takes back.
std::int32_t phReadAsText(kq::ComponentHandle property, const char* format, char* buffer, std::uint64_t* size,
                          std::int32_t index, kq::Caller caller);
/// `last` is clipped to the value count; a null `separator` is a blank; `mode` is not examined.
std::int32_t phReadAllAsText(kq::ComponentHandle property, const char* format, const char* separator, char* buffer,
                             std::uint64_t* size, std::int32_t first, std::int32_t last, std::int32_t mode,
                             kq::Caller caller);

// Stored lists (docs/stored-lists.md)

std::int32_t phStoreList(kq::ListId list, const char* name, std::uint32_t flags, std::int32_t scope, kq::Caller caller);
/// Writes each value as a client's write does, whoever loads, and answers the first refusal of a change handler.
std::int32_t phLoadList(kq::ListId list, const char* name, std::uint32_t flags, std::int32_t scope, kq::Caller caller);
/// `options` and `scope` are not examined.
std::int32_t phCreateListFromFile(kq::ListId parent, std::int32_t* position, const char* fileName,
                                  std::uint32_t options, std::int32_t scope, kq::Caller caller);
std::int32_t phDeleteStored(const char* name, std::uint32_t flags, std::int32_t scope, kq::Caller caller);
/// 0 when it exists, else `errCantAccessData`.
std::int32_t phStoredExists(const char* name, std::uint32_t flags, std::int32_t scope, kq::Caller caller);

// Locks; both are recursive.

/// Keeps the texts that the library hands to this thread alive until the unlock. It excludes nobody.
std::int32_t phLockValues(std::int32_t unused);
std::int32_t phUnlockValues();
/// Excludes other threads' reading and writing of stored lists' files (the file of a store, a load or an import), and
/// nothing else: a load's values and handlers come after its file has been read. It waits without limit; pass -1.
std::int32_t phLockGlobal(std::int32_t unused);
std::int32_t phUnlockGlobal();

}  // extern "C"
#pragma GCC visibility pop
