// ComponentRef: values and dictionaries.

#include <cstring>

#include "foundation/ComponentRef.h"
#include "foundation/ComponentScopes.h"
#include "foundation/PropertyErrors.h"
#include "foundation/props/ValBuffer.h"

namespace kq {
namespace {

// Lets errNone pass and hands any other code to ThrowPropHandlingError() together with the
// property, so that the helpers below can call the library without testing each result themselves.
void Check(ComponentHandle property, int32_t result) {
    if (result != errNone) {
        ThrowPropHandlingError(property, result);
    }
}

// Reads through a buffer of a single slot on the stack. The slot does not say which of its members
// was filled, so the caller has to pick the one that goes with `type`: ReadInt() asks for Int and
// takes i32. For String the slot holds a pointer, not a copy of the text.
CellValue ReadOne(ComponentHandle property, ValueType type, int index) {
    CellValue slot{};
    ValueBuffer buffer{type, 1, &slot};
    Check(property, phReadValues(property, &buffer, index, Caller::Owner));
    return slot;
}

// Takes the count first, reads that many slots in one call from index 0, and copies `member` out
// of each. `type` and `member` must belong together, as Double and f64 do.
template <typename T>
std::vector<T> ReadAll(ComponentRef property, ValueType type, T CellValue::*member) {
    const int count = property.GetValueCount();
    ValBuffer buffer(type, static_cast<size_t>(count));
    // Without values the library is not called, and Extract() answers an empty vector.
    if (count != 0) {
        Check(property.Handle(), phReadValues(property.Handle(), buffer.Get(), 0, Caller::Owner));
    }
    return buffer.Extract(member);
}

/// The driver writes as the owner, unless it acts for a client whose write is to fail when a handler refuses it.
int32_t Write(ComponentHandle property, const ValueBuffer* buffer, int index, WriteMode mode = WriteMode::Plain,
              Caller caller = Caller::Owner) {
    // The null pointer and the 0 stand for no extra parameters. WriteBytes() calls the library
    // directly because it has one to pass.
    return phWriteValues(property, buffer, index, mode, nullptr, 0, caller);
}

// `cell` is a copy that lives until the call returns, which keeps the address of its value in
// `buffer` valid for the whole write. The type of the write comes from the cell's kind.
int32_t WriteOne(ComponentHandle property, ParameterCell cell, int index, WriteMode mode = WriteMode::Plain,
                 Caller caller = Caller::Owner) {
    const ValueBuffer buffer{cell.kind, 1, &cell.value};
    return Write(property, &buffer, index, mode, caller);
}

// The bytes travel in a String slot with their length in a separate cell, since a text pointer
// alone cannot tell where data with zero bytes inside ends.
int32_t WriteBytes(ComponentHandle property, const void* data, size_t length, int index, Caller caller) {
    // With a length of 0 `data` is not used and may be null; the slot then points at an empty
    // text.
    CellValue slot{.text = length != 0 ? static_cast<const char*>(data) : ""};
    const ValueBuffer buffer{ValueType::String, 1, &slot};
    const ParameterCell size = Int64Cell(static_cast<int64_t>(length));
    return phWriteValues(property, &buffer, index, WriteMode::Binary, &size, 1, caller);
}

// Runs the test from index 0 without writing. A code other than errNone counts as a no and is not
// thrown, so false can also mean that the test itself failed.
bool Accepts(ComponentHandle property, const ValueBuffer* buffer) {
    return phTestValues(property, buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Owner) == errNone;
}

bool AcceptsOne(ComponentHandle property, ParameterCell cell) {
    const ValueBuffer buffer{cell.kind, 1, &cell.value};
    return Accepts(property, &buffer);
}

// Answers a pointer into `text`, so the string must outlive the slot. The parameter has to stay a
// reference: with a copy, the pointer would dangle as soon as this function returns.
CellValue TextSlot(const std::string& text) {
    return {.text = text.c_str()};
}

/// Calls `read(buffer, size)` with ever larger buffers until the text fits.
template <typename Read>
std::string ReadIntoBuffer(ComponentHandle component, const Read& read) {
    constexpr size_t kFirstSize = 256;
    std::string text(kFirstSize, '\0');
    for (;;) {
        // Goes in as the capacity. The call may replace it with the size it needs, which the
        // growth step below then uses.
        uint64_t size = text.size();
        const int32_t result = read(text.data(), &size);
        // Too small a buffer is the one failure that is tried again. Check() throws on the others,
        // and on success the text is cut at its first zero byte.
        if (result != errInputBufferTooSmall) {
            Check(component, result);
            text.resize(std::strlen(text.c_str()));
            return text;
        }
        // Doubling guarantees progress even when `size` was left alone, and a larger reported size
        // saves rounds. From 256, a report of 300 leads to 512 and a report of 2000 to 2000.
        text.resize(std::max<size_t>(size, 2 * text.size()));
    }
}

// Fills two buffers of equal length in one call, texts in one and values in the other; slot i of
// both makes entry i. `type` and `member` must belong together, as in ReadAll().
template <typename T>
std::vector<DictEntry<T>> ReadDictionary(ComponentRef property, ValueType type, T CellValue::*member) {
    std::vector<DictEntry<T>> entries;
    const auto count = static_cast<size_t>(property.GetDictSize());
    if (count == 0) {
        return entries;
    }
    ValBuffer textSlots(ValueType::String, count);
    ValBuffer valueSlots(type, count);
    // The text slots receive pointers, so the lock is taken before the read and kept until the
    // loop has copied each text into a string.
    const ValueLockScope lock;
    Check(property.Handle(), phDictRead(property.Handle(), textSlots.Get(), valueSlots.Get(), Caller::Owner));
    for (size_t i = 0; i < count; ++i) {
        entries.push_back({std::string(TextArg(textSlots.Get()->values[i].text)), valueSlots.Get()->values[i].*member});
    }
    return entries;
}

}  // namespace

int32_t ComponentRef::ReadInt(int index) const {
    return ReadOne(m_handle, ValueType::Int, index).i32;
}

int64_t ComponentRef::ReadInt64(int index) const {
    return ReadOne(m_handle, ValueType::Int64, index).i64;
}

double ComponentRef::ReadDouble(int index) const {
    return ReadOne(m_handle, ValueType::Double, index).f64;
}

void* ComponentRef::ReadPointer(int index) const {
    return ReadOne(m_handle, ValueType::Pointer, index).pointer;
}

std::string ComponentRef::ReadString(int index) const {
    // The returned string is built before the lock ends, so the pointer that ReadOne() answers is
    // copied while the lock is still held.
    const ValueLockScope lock;
    return std::string(TextArg(ReadOne(m_handle, ValueType::String, index).text));
}

std::vector<int32_t> ComponentRef::ReadIntVector() const {
    return ReadAll(*this, ValueType::Int, &CellValue::i32);
}

std::vector<double> ComponentRef::ReadDoubleVector() const {
    return ReadAll(*this, ValueType::Double, &CellValue::f64);
}

std::vector<uint8_t> ComponentRef::ReadBinary(int index) const {
    // A read callback or another thread may change the length between the two calls.
    for (;;) {
        std::vector<uint8_t> bytes(GetBinarySize(index) + 1);  // one more, so that data() is never null
        // The extra byte is not offered to the library: for a value of 10 bytes the vector holds
        // 11 and `length` is 10.
        const size_t length = bytes.size() - 1;
        const int32_t result = phReadBinary(m_handle, bytes.data(), length, index, Caller::Owner);
        // The value has grown since its size was asked. The next round asks again and allocates
        // anew.
        if (result == errInputBufferTooSmall) {
            continue;
        }
        Checked(result);
        // A value that shrank would fit without an error and leave unused bytes at the end. If 10
        // bytes were asked for and the size is now 6, the round is repeated; only equal lengths
        // end the loop.
        if (GetBinarySize(index) == length) {
            bytes.pop_back();
            return bytes;
        }
    }
}

// The callback may run several times, once for each buffer size that ReadIntoBuffer() tries. An
// empty format is passed on as a null pointer.
std::string ComponentRef::ReadAsString(TextArg format, int index) const {
    return ReadIntoBuffer(m_handle, [&](char* buffer, uint64_t* size) {
        return phReadAsText(m_handle, format.empty() ? nullptr : static_cast<const char*>(format), buffer, size, index,
                            Caller::Owner);
    });
}

std::string ComponentRef::ReadFormattedString(TextArg format, TextArg separator, int first, int last) const {
    return ReadIntoBuffer(m_handle, [&](char* buffer, uint64_t* size) {
        return phReadAllAsText(m_handle, format.empty() ? nullptr : static_cast<const char*>(format), separator, buffer,
                               size, first, last, 0, Caller::Owner);
    });
}

// The capacity goes in as an attribute parameter, and the text is written straight into `buffer`.
// Since `size` is const here, no needed size comes back, and ReadIntoBuffer() grows by doubling
// alone: 256, 512, 1024.
std::string ComponentRef::GetTypeName() const {
    return ReadIntoBuffer(m_handle, [this](char* buffer, const uint64_t* size) {
        const ParameterCell input = Int64Cell(static_cast<int64_t>(*size));
        ParameterCell answer = TextCell(buffer);
        return phGetAttribute(m_handle, Attribute::TypeName, &input, 1, &answer, 1, Caller::Owner);
    });
}

// `index` can also be one of the ValueIndex constants: AddNumber() sets minimum, maximum and step
// through this method.
ComponentRef ComponentRef::WriteInt(IntOrEnum value, int index) const {
    return Checked(WriteOne(m_handle, IntCell(value), index));
}

ComponentRef ComponentRef::WriteInt64(int64_t value, int index) const {
    return Checked(WriteOne(m_handle, Int64Cell(value), index));
}

ComponentRef ComponentRef::WriteDouble(double value, int index) const {
    return Checked(WriteOne(m_handle, {.kind = ValueType::Double, .value = {.f64 = value}}, index));
}

ComponentRef ComponentRef::WritePointer(void* value, int index) const {
    return Checked(WriteOne(m_handle, PointerCell(value), index));
}

ComponentRef ComponentRef::WriteString(TextArg text, int index) const {
    return Checked(WriteOne(m_handle, TextCell(text), index));
}

// Writes value 0 under the client's name, so a refusal by a handler comes back as a result code,
// which goes through Checked() like that of the other writes.
ComponentRef ComponentRef::WriteStringForClient(TextArg text) const {
    return Checked(WriteOne(m_handle, TextCell(text), 0, WriteMode::Plain, Caller::Client));
}

// The question goes to the top level and not to a particular property, so no component is needed
// to ask it.
ComponentRef ComponentRef::LastRefused() {
    return ComponentRef(ComponentRef(kTopLevel).Query(Attribute::LastRefused).handle);
}

// Copies the numbers into slots and passes them on in a single call, so there is one result for
// the whole array.
ComponentRef ComponentRef::WriteInts(std::span<const int32_t> values, int index) const {
    ValBuffer buffer(ValueType::Int, values, [](int32_t value) { return CellValue{.i32 = value}; });
    return Checked(Write(m_handle, buffer.Get(), index));
}

ComponentRef ComponentRef::WriteDoubles(std::span<const double> values, int index) const {
    ValBuffer buffer(ValueType::Double, values, [](double value) { return CellValue{.f64 = value}; });
    return Checked(Write(m_handle, buffer.Get(), index));
}

// The temporary ValBuffer lives until the end of the full statement, and so through the write. Its
// slots point into `texts`, which are not copied here.
ComponentRef ComponentRef::WriteStrings(std::span<const std::string> texts) const {
    return Checked(Write(m_handle, ValBuffer(ValueType::String, texts, TextSlot).Get(), 0));
}

ComponentRef ComponentRef::WriteBinaryString(const void* data, size_t length, int index) const {
    return Checked(WriteBytes(m_handle, data, length, index, Caller::Owner));
}

ComponentRef ComponentRef::WriteBinaryStringForClient(const void* data, size_t length) const {
    return Checked(WriteBytes(m_handle, data, length, 0, Caller::Client));
}

// Differs from WriteInt64() in the write mode, Reported in place of Plain, and always addresses
// index 0.
ComponentRef ComponentRef::ReportInt64(int64_t value) const {
    return Checked(WriteOne(m_handle, Int64Cell(value), 0, WriteMode::Reported));
}

ComponentRef ComponentRef::ReportDouble(double value) const {
    return Checked(WriteOne(m_handle, {.kind = ValueType::Double, .value = {.f64 = value}}, 0, WriteMode::Reported));
}

// Puts the value to phTestValues() instead of phWriteValues(), with the same kind of cell that
// WriteInt() would use.
bool ComponentRef::IsIntValueAcceptable(IntOrEnum value) const {
    return AcceptsOne(m_handle, IntCell(value));
}

bool ComponentRef::IsInt64ValueAcceptable(int64_t value) const {
    return AcceptsOne(m_handle, Int64Cell(value));
}

bool ComponentRef::IsStringValueAcceptable(TextArg text) const {
    return AcceptsOne(m_handle, TextCell(text));
}

// Tests the texts together as one buffer, so there is a single answer for the list and no hint
// which text was turned down.
bool ComponentRef::AreStringValuesAcceptable(std::span<const std::string> texts) const {
    return Accepts(m_handle, ValBuffer(ValueType::String, texts, TextSlot).Get());
}

// Widens the value to 64 bits, the form in which ReadDict() reads entries back, also for the Int
// properties that AddEnum() makes.
ComponentRef ComponentRef::AddDictEntry(TextArg text, IntOrEnum value) const {
    return AddDictEntry64(text, value);
}

ComponentRef ComponentRef::AddDictEntry64(TextArg text, int64_t value) const {
    return Checked(phDictAdd(m_handle, text, {.i64 = value}, Caller::Owner));
}

// phDictAdd() is given no type with the value, so the caller must choose the method that fits the
// property: this one for entries read with ReadDictDouble().
ComponentRef ComponentRef::AddDictEntryDouble(TextArg text, double value) const {
    return Checked(phDictAdd(m_handle, text, {.f64 = value}, Caller::Owner));
}

ComponentRef ComponentRef::RemoveDictEntry(TextArg text) const {
    return Checked(phDictRemove(m_handle, text, Caller::Owner));
}

ComponentRef ComponentRef::ClearDict() const {
    return Checked(phDictClear(m_handle, Caller::Owner));
}

std::vector<DictEntry<int64_t>> ComponentRef::ReadDict() const {
    return ReadDictionary(*this, ValueType::Int64, &CellValue::i64);
}

std::vector<DictEntry<double>> ComponentRef::ReadDictDouble() const {
    return ReadDictionary(*this, ValueType::Double, &CellValue::f64);
}

}  // namespace kq
