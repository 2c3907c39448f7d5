// Components, properties and methods, as a client of the property library uses them.

#include <algorithm>
#include <charconv>

#include "host/kqSTRATA_CPP/kqSTRATA_acquire.h"
#include "props/DriverErrors.h"
#include "props/PropHandling.h"

namespace kqSTRATA::acquire {
namespace {

using namespace kq;

/// Keeps the library's texts alive while they are copied.
struct ValueLock {
    ValueLock() { phLockValues(0); }
    ~ValueLock() { phUnlockValues(); }
};

int TryQuery(ComponentHandle component, Attribute attribute, CellValue& value, ParameterCell input = {}) {
    ParameterCell answer;
    const int result =
        phGetAttribute(component, attribute, &input, input.kind == ValueType::None ? 0 : 1, &answer, 1, Caller::Client);
    value = answer.value;
    return result;
}

void Check(ComponentHandle component, int result) {
    if (result != errNone) {
        const ValueLock lock;
        CellValue name{};
        throw Exception(TryQuery(component, Attribute::Name, name) == errNone ? name.text : "unbound component",
                        result);
    }
}

CellValue Query(ComponentHandle component, Attribute attribute, ParameterCell input = {}) {
    CellValue value{};
    Check(component, TryQuery(component, attribute, value, input));
    return value;
}

std::string QueryText(ComponentHandle component, Attribute attribute) {
    const ValueLock lock;
    const char* text = Query(component, attribute).text;
    return text != nullptr ? text : "";
}

ComponentType TypeOf(const Component& component) {
    return static_cast<ComponentType>(Query(component.handle(), Attribute::Type).i32);
}

bool HasFlag(const Component& component, uint32_t flag) {
    return (static_cast<uint32_t>(Query(component.handle(), Attribute::Flags).i32) & flag) != 0;
}

CellValue Read(ComponentHandle property, ValueType type, int index) {
    CellValue slot{};
    ValueBuffer buffer{type, 1, &slot};
    Check(property, phReadValues(property, &buffer, index, Caller::Client));
    return slot;
}

void Write(ComponentHandle property, ValueType type, CellValue slot, int index) {
    const ValueBuffer buffer{type, 1, &slot};
    Check(property, phWriteValues(property, &buffer, index, WriteMode::Plain, nullptr, 0, Caller::Client));
}

/// Decimal, or hexadecimal after "0x"; flag words may use all 32 bits.
std::optional<int32_t> ParseInteger(std::string_view text) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const char* end = text.data() + text.size();
    int64_t value = 0;
    const auto read = std::from_chars(text.data() + (hex ? 2 : 0), end, value, hex ? 16 : 10);
    if (read.ec != std::errc() || read.ptr != end || value < INT32_MIN || value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

/// The nearest component of that name below `list` that `isWanted`.
Component Search(const Component& list, const std::string& name, bool (Component::*isWanted)() const) {
    constexpr int32_t kAnyDepth = -1;
    ComponentHandle found = kInvalidHandle;
    if (phFindComponent(&found, list.handle(), name.c_str(), 0, kAnyDepth, Caller::Client) != errNone ||
        found == kInvalidHandle) {
        return {};
    }
    if ((Component(found).*isWanted)()) {
        return Component(found);
    }
    // A list often has the name of a feature in it.
    for (const Component& entry : list.children()) {
        if (entry.name() == name && (entry.*isWanted)()) {
            return entry;
        }
        if (const Component below = entry.isList() ? Search(entry, name, isWanted) : Component(); below.isValid()) {
            return below;
        }
    }
    return {};
}

}  // namespace

bool Component::isValid() const {
    CellValue valid{};
    return TryQuery(m_handle, Attribute::IsValid, valid) == errNone && valid.i32 != 0;
}

bool Component::isList() const {
    return TypeOf(*this) == ComponentType::List;
}

bool Component::isProperty() const {
    return IsPropertyType(TypeOf(*this));
}

bool Component::isMethod() const {
    return TypeOf(*this) == ComponentType::Method;
}

bool Component::isReadable() const {
    return HasFlag(*this, ComponentFlag::Readable);
}

bool Component::isWritable() const {
    return HasFlag(*this, ComponentFlag::Writable);
}

bool Component::isVisible() const {
    return !HasFlag(*this, ComponentFlag::Invisible);
}

std::string Component::name() const {
    return QueryText(m_handle, Attribute::Name);
}

std::string Component::documentation() const {
    return QueryText(m_handle, Attribute::DocString);
}

std::vector<Component> Component::children() const {
    std::vector<Component> entries;
    for (ComponentHandle entry = Query(m_handle, Attribute::FirstChild).handle; entry != kInvalidHandle;
         entry = Query(entry, Attribute::NextSibling).handle) {
        entries.emplace_back(entry);
    }
    return entries;
}

Component Component::child(const std::string& path) const {
    CellValue current{.handle = m_handle};
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, end - start);
        if (TryQuery(current.handle, Attribute::FirstChild, current) != errNone ||
            TryQuery(current.handle, Attribute::SiblingByName, current, TextCell(step.c_str())) != errNone) {
            return {};
        }
        start = end + 1;
    }
    return Component(current.handle);
}

void Component::check(int result) const {
    Check(m_handle, result);
}

bool Property::holdsText() const {
    return TypeOf(*this) == ComponentType::StringProperty;
}

bool Property::holdsBinary() const {
    return holdsText() && HasFlag(*this, ComponentFlag::Binary);
}

int Property::valueCount() const {
    return Query(handle(), Attribute::ValueCount).i32;
}

bool Property::has(Limit limit) const {
    return Query(handle(), Attribute::HasValue, IntCell(static_cast<int32_t>(limit))).i32 != 0;
}

std::vector<std::string> Property::choices() const {
    const auto count = static_cast<size_t>(Query(handle(), Attribute::DictionarySize).i32);
    std::vector<std::string> names;
    if (count == 0) {
        return names;
    }
    std::vector<CellValue> slots(2 * count);
    ValueBuffer texts{ValueType::String, count, slots.data()};
    ValueBuffer values{ValueTypeOf(TypeOf(*this)), count, slots.data() + count};
    const ValueLock lock;
    check(phDictRead(handle(), &texts, &values, Caller::Client));
    for (size_t i = 0; i < count; ++i) {
        names.emplace_back(slots[i].text);
    }
    return names;
}

std::string Property::readText(int index) const {
    std::string text(64, '\0');
    for (;;) {
        uint64_t size = text.size();
        const int result = phReadAsText(handle(), nullptr, text.data(), &size, index, Caller::Client);
        if (result != errInputBufferTooSmall) {
            check(result);
            return text.c_str();
        }
        text.resize(size);
    }
}

void Property::writeTexts(const std::vector<std::string>& texts, int index) const {
    std::vector<CellValue> slots;
    for (const std::string& text : texts) {
        slots.push_back({.text = text.c_str()});
    }
    const ValueBuffer buffer{ValueType::String, slots.size(), slots.data()};
    check(phWriteValues(handle(), &buffer, index, WriteMode::Plain, nullptr, 0, Caller::Client));
}

std::string Property::readBinary() const {
    const auto length = [this] { return static_cast<size_t>(Query(handle(), Attribute::BinarySize, IntCell(0)).i64); };
    for (;;) {  // reading may fetch a value of another length from the camera
        std::string bytes(length(), '\0');
        const int result = phReadBinary(handle(), bytes.data(), bytes.size(), 0, Caller::Client);
        if (result != errInputBufferTooSmall) {
            check(result);
            bytes.resize(std::min(bytes.size(), length()));
            return bytes;
        }
    }
}

void Property::writeBinary(const std::string& bytes) const {
    CellValue slot{.text = bytes.data()};
    const ValueBuffer buffer{ValueType::String, 1, &slot};
    const ParameterCell length = Int64Cell(std::ssize(bytes));
    check(phWriteValues(handle(), &buffer, 0, WriteMode::Binary, &length, 1, Caller::Client));
}

void Property::load(int index, int32_t& value) const {
    value = Read(handle(), ValueType::Int, index).i32;
}

void Property::load(int index, int64_t& value) const {
    value = Read(handle(), ValueType::Int64, index).i64;
}

void Property::load(int index, double& value) const {
    value = Read(handle(), ValueType::Double, index).f64;
}

void Property::load(int index, void*& value) const {
    value = Read(handle(), ValueType::Pointer, index).pointer;
}

void Property::load(int index, std::string& value) const {
    const ValueLock lock;
    value = Read(handle(), ValueType::String, index).text;
}

void Property::store(int index, int32_t value) const {
    Write(handle(), ValueType::Int, {.i32 = value}, index);
}

void Property::store(int index, int64_t value) const {
    Write(handle(), ValueType::Int64, {.i64 = value}, index);
}

void Property::store(int index, double value) const {
    Write(handle(), ValueType::Double, {.f64 = value}, index);
}

void Property::store(int index, void* value) const {
    Write(handle(), ValueType::Pointer, {.pointer = value}, index);
}

int64_t Method::call(const std::vector<Argument>& arguments) const {
    const std::string fullName = name();
    const std::string_view signature = std::string_view(fullName).substr(fullName.rfind('@') + 1);
    if (signature.size() != arguments.size() + 1) {
        check(errWrongParamCount);
    }
    std::vector<ParameterCell> cells;
    for (const Argument& argument : arguments) {
        const char letter = signature[cells.size() + 1];
        const auto number = argument.text ? ParseInteger(*argument.text) : argument.number;
        if (letter == 's' && argument.text) {
            cells.push_back(TextCell(argument.text->c_str()));
        } else if (letter == 'i' && number) {
            cells.push_back(IntCell(*number));
        } else {
            check(errInvalidParameterList);
        }
    }
    CellValue result{};
    check(phCallMethod(handle(), cells.data(), cells.size(), &result, Caller::Client));
    return signature[0] == 'p' ? result.i64 : result.i32;
}

Component DeviceComponentLocator::findComponent(const std::string& name) const {
    if (const Component found = Search(m_list, name, &Component::isValid); found.isValid()) {
        return found;
    }
    if (m_list.isValid() && m_list.name() == name) {
        return m_list;
    }
    throw Exception(name, errComponentNotFound);
}

bool DeviceComponentLocator::bindComponent(Property& target, const std::string& name) const {
    target = Property(Search(m_list, name, &Component::isProperty));
    return target.isValid();
}

bool DeviceComponentLocator::bindComponent(Method& target, const std::string& name) const {
    target = Method(Search(m_list, name, &Component::isMethod));
    return target.isValid();
}

}  // namespace kqSTRATA::acquire
