#include "props/Values.h"

#include <algorithm>
#include <ranges>
#include <thread>
#include <utility>

#include "props/Conversion.h"
#include "props/Locks.h"
#include "props/WriteTurns.h"

using namespace kq;
using namespace kq::props;

namespace {

/// Marks a written value as being on its way to a device while the change handlers run. Another thread's read callback
/// would meanwhile fetch the device's old value over it, and the handler would send that instead.
/// Made and destroyed under the tree's lock.
class WriteInFlight {
public:
    explicit WriteInFlight(const Node& property) : m_property(Tree::HandleOf(&property)), m_next(s_first) {
        s_first = this;
    }
    ~WriteInFlight() {
        WriteInFlight** link = &s_first;
        while (*link != this) {
            link = &(*link)->m_next;
        }
        *link = m_next;
    }
    WriteInFlight(const WriteInFlight&) = delete;
    WriteInFlight& operator=(const WriteInFlight&) = delete;

    static bool OnAnotherThread(ComponentHandle property) {
        for (const WriteInFlight* write = s_first; write; write = write->m_next) {
            if (write->m_property == property && write->m_thread != std::this_thread::get_id()) {
                return true;
            }
        }
        return false;
    }

private:
    static inline WriteInFlight* s_first = nullptr;

    ComponentHandle m_property;
    std::thread::id m_thread = std::this_thread::get_id();
    WriteInFlight* m_next;
};

void RequireUsable(const ValueBuffer* buffer) {
    Require(buffer && (buffer->values || buffer->count == 0), errInvalidInputParameter);
    Require(buffer->type >= ValueType::Int && buffer->type <= ValueType::Int64, errInvalidValueType);
    Require(buffer->count <= kMaxValueCount, errValIDOutOfBounds);
}

void RequireCountAllowed(const Traits& property, std::uint64_t count, Caller caller) {
    const bool limited = caller == Caller::Client && property.maxValueCount > 0;
    Require(count <= kMaxValueCount && (!limited || count <= static_cast<std::uint64_t>(property.maxValueCount)),
            errValIDOutOfBounds);
}

void RequireRoom(const Node& property, const WriteRequest& request) {
    if (request.index < 0) {
        RequireOwner(request.caller);
        Require(request.index >= ValueIndex::Default && request.buffer->count == 1, errValIDOutOfBounds);
        return;
    }
    RequireWritable(property, request.caller);
    const std::size_t size = property.traits.values.size();
    const std::size_t first = request.index;
    if (first + request.buffer->count > size) {
        const bool fixed = property.traits.Has(ComponentFlag::FixedSize);
        Require(first < size || first == 0 || (first == size && !fixed), errValIDOutOfBounds);
        RequireResizable(property, request.caller);
        RequireCountAllowed(property.traits, first + request.buffer->count, request.caller);
    }
}

Value BinaryValue(const Traits& property, const WriteRequest& request, std::size_t i) {
    Require(property.Type() == ValueType::String && request.buffer->type == ValueType::String, errInvalidValueType);
    Require(request.lengthCount == request.buffer->count, errWrongParamCount);
    Require(request.lengths, errInvalidInputParameter);
    const char* bytes = request.buffer->values[i].text;
    const std::int64_t length = request.lengths[i].value.i64;
    Require(length == 0 || (bytes && length > 0), errInvalidInputParameter);
    return {.text = Text({bytes, static_cast<std::size_t>(length)})};
}

void RunValidators(std::unique_lock<std::mutex>& lock, const Node& property, const ValueBuffer& buffer) {
    Scratch<ParameterCell> proposed;
    for (const CellValue& slot : std::span(buffer.values, buffer.count)) {
        proposed.items.push_back({.kind = buffer.type, .value = slot});
    }
    RunCallbacks(lock, property, CallbackKind::Validator, proposed.items);
}

/// Makes every check of a write and converts the values into `staged`.
Node& Stage(Tree& tree, std::unique_lock<std::mutex>& lock, const WriteRequest& request,
            std::pmr::vector<Value>& staged) {
    RequireUsable(request.buffer);
    Require(request.mode >= WriteMode::Plain && request.mode <= WriteMode::Reported, errUnsupportedParameter);
    if (request.mode == WriteMode::Reported) {
        RequireOwner(request.caller);
    }
    if (const Node& node = tree.GetProperty(request.property);
        request.index >= 0 && HasCallback(node, CallbackKind::Validator)) {
        RequireRoom(node, request);
        RunValidators(lock, node, *request.buffer);
    }
    Node& property = tree.GetProperty(request.property);
    const Traits& traits = property.traits;
    RequireRoom(property, request);
    staged.reserve(request.buffer->count);
    for (std::size_t i = 0; i < request.buffer->count; ++i) {
        staged.push_back(request.mode == WriteMode::Binary
                             ? BinaryValue(traits, request, i)
                             : FromSlot(traits, request.buffer->type, request.buffer->values[i]));
        if (request.index >= 0) {
            if (request.mode == WriteMode::Reported) {  // limits bind what clients ask for, not what a device holds
                CheckChoice(traits, staged.back());
            } else {
                CheckRange(traits, staged.back());
            }
            if (request.caller == Caller::Client) {  // the owner reports what a device holds, on the grid or not
                CheckStep(traits, staged.back());
            }
        }
    }
    return property;
}

void StoreConstant(Tree& tree, Node& property, std::int32_t index, const Value& value) {
    tree.Change(property, AspectOfConstant(index),
                [&](Node& node) { return std::exchange(node.traits.Constant(index), value) != value; });
}

/// What a write changed, so that it can be put back when a change handler refuses it: the values that it replaced, in
/// the written property and in each derived one that followed it.
class Undo {
public:
    /// `written` are the values from `first` on as the write leaves them; `held` the count of old ones that it
    /// replaces.
    Undo(const Node& origin, std::size_t first, std::span<const Value> written, std::size_t held)
        : m_origin(Tree::HandleOf(&origin)),
          m_overridden(origin.overriddenAspects),
          m_first(first),
          m_written(written),
          m_heldCount(held) {}

    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

    /// Called for each node as the write reaches it, before it changes.
    void Hold(const Node& node) {
        const auto& values = node.traits.values;
        const auto kept = std::span(values).subspan(std::min(m_first, values.size()));
        const std::size_t count = std::min(kept.size(), m_heldCount);
        m_held.items.push_back(
            {Tree::HandleOf(&node), values.size(), node.traits.written, m_values.items.size(), count});
        m_values.items.insert(m_values.items.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
    }

    /// Puts the old values back where the write still stands; where a handler has written since, its value stays.
    void Restore(Tree& tree) const {
        Node* origin = tree.Find(m_origin);
        if (!origin || !IsPropertyType(origin->traits.type)) {
            return;
        }
        tree.Change(*origin, Aspect::Values, [&](Node& node) {
            const auto held = std::ranges::find(m_held.items, Tree::HandleOf(&node), &Held::node);
            auto& values = node.traits.values;
            if (held == m_held.items.end() || values.size() < m_first + m_written.size() ||
                !std::ranges::equal(std::span(values).subspan(m_first, m_written.size()), m_written)) {
                return false;
            }
            const auto old = std::span(m_values.items).subspan(held->first, held->count);
            values.resize(std::max(values.size(), m_first + old.size()));
            std::ranges::copy(old, values.begin() + static_cast<std::ptrdiff_t>(m_first));
            values.resize(held->size);
            node.traits.written = held->written;
            return true;
        });
        origin->overriddenAspects = m_overridden;
    }

private:
    struct Held {
        ComponentHandle node;
        std::size_t size;
        bool written;
        std::size_t first;  ///< of its old values in m_values
        std::size_t count;
    };

    ComponentHandle m_origin;
    std::uint32_t m_overridden;
    std::size_t m_first;
    std::span<const Value> m_written;
    std::size_t m_heldCount;
    Scratch<Held> m_held;  // a few, as a rule: no allocation for a write of a number
    Scratch<Value> m_values;
};

void StoreValues(Tree& tree, Node& property, std::size_t first, std::span<const Value> values,
                 PendingHandlers& handlers, Undo* undo, bool report) {
    std::optional<SideWrites::Unwatched> unwatched;
    if (report) {
        unwatched.emplace();
    }
    tree.Change(property, Aspect::Values, [&](Node& node) {
        Traits& traits = node.traits;
        const bool grows = first + values.size() > traits.values.size();
        const bool changed = grows || traits.outOfDate ||
                             !std::ranges::equal(values, std::span(traits.values).subspan(first, values.size()));
        if (changed && undo) {
            undo->Hold(node);
        }
        if (grows) {
            traits.values.resize(first + values.size(), traits.Initial());
        }
        traits.written = true;
        traits.outOfDate = false;
        if (changed) {
            std::ranges::copy(values, traits.values.begin() + static_cast<std::ptrdiff_t>(first));
            handlers.Collect(node);
        }
        return changed;
    });
}

/// Fires what a change of `property` owes, with `lock` released, and answers as PendingHandlers::Fire() does. A refusal
/// puts the old values back with `undo`, where there is one, and what the handlers changed in other components, and
/// tells the handlers that had taken the new values.
std::int32_t FireAndAnswer(std::unique_lock<std::mutex>& lock, ComponentHandle property, PendingHandlers& handlers,
                           bool answered, const Undo* undo) {
    std::optional<SideWrites> sideWrites;
    if (undo) {
        sideWrites.emplace(property);
    }
    lock.unlock();
    const std::int32_t refusal = handlers.Fire(answered);
    lock.lock();
    if (refusal != 0 && undo) {
        PendingHandlers owed;
        Tree& tree = Tree::Instance();
        sideWrites->Stop();  // what goes back is no handler's change
        undo->Restore(tree);
        sideWrites->Restore(tree, owed);
        sideWrites.reset();
        lock.unlock();
        handlers.FireTaken();
        owed.Fire(/*answered=*/false);  // so that a device hears of the values put back
        lock.lock();
    }
    return refusal;
}

/// The turn that a write of the property has to wait for: an answered one where handlers may refuse it; none for any
/// other, which is done under the tree's lock alone. The node may be gone once it has been waited for.
std::optional<WriteTurn> TurnFor(std::unique_lock<std::mutex>& lock, ComponentHandle handle, bool answered,
                                 std::int32_t index) {
    if (!answered || index < 0 || !PendingHandlers::AnyFor(Tree::Instance().GetProperty(handle))) {
        return std::nullopt;
    }
    return std::optional<WriteTurn>(std::in_place, lock, handle);
}

void Write(const WriteRequest& request) {
    Scratch<Value> staged;
    PendingHandlers handlers;
    Tree& tree = Tree::Instance();
    auto lock = tree.Lock();
    const std::optional<WriteTurn> turn = TurnFor(lock, request.property, request.answered, request.index);
    Node& property = Stage(tree, lock, request, staged.items);
    if (request.index < 0) {
        return StoreConstant(tree, property, request.index, staged.items.front());
    }
    const bool refresh = IsRefreshing(property);
    if (staged.items.empty() || (refresh && WriteInFlight::OnAnotherThread(request.property))) {
        return;
    }
    std::optional<Undo> undo;
    if (request.answered && PendingHandlers::AnyFor(property)) {  // else nothing can refuse it
        undo.emplace(property, request.index, staged.items, staged.items.size());
    }
    const bool report = refresh || request.mode == WriteMode::Reported || IsInsideReadCallback();
    StoreValues(tree, property, request.index, staged.items, handlers, undo ? &*undo : nullptr, report);
    if (handlers.Empty()) {
        return;
    }
    std::optional<WriteInFlight> inFlight;
    if (!refresh) {
        inFlight.emplace(property);
    }
    if (const std::int32_t refusal =
            FireAndAnswer(lock, request.property, handlers, request.answered, undo ? &*undo : nullptr)) {
        LastRefused() = request.property;
        throw HandlerRefusal{{refusal}};
    }
}

void ReadTexts(Node& property, const ValueBuffer& buffer, std::int32_t index) {
    const Traits& traits = property.traits;
    property.rendered.clear();
    for (std::size_t i = 0; i < buffer.count; ++i) {
        const Value& value = GetValue(traits, index + static_cast<std::int64_t>(i));
        buffer.values[i].text = HandOut(
            traits.Type() == ValueType::String ? value.text : property.rendered.emplace_back(Render(traits, value)));
    }
}

std::int32_t ReadJoined(ComponentHandle property, const char* format, const char* separator, char* buffer,
                        std::uint64_t* size, std::int32_t first, std::int32_t last, Caller caller) {
    return Guarded([&] {
        Require(size, errInvalidInputParameter);
        auto lock = Tree::Instance().Lock();
        const Traits& traits = PrepareRead(lock, property, first, caller).traits;
        const bool allOfNone = first == 0 && last > 0 && traits.values.empty();
        Require(first <= last, errValIDOutOfBounds);
        std::string text = allOfNone ? "" : Render(traits, GetValue(traits, first), format ? format : "");
        for (std::int64_t i = std::int64_t{first} + 1; i <= last && FindValue(traits, i); ++i) {
            text.append(separator ? separator : " ").append(Render(traits, GetValue(traits, i), format ? format : ""));
        }
        CopyOut(text, buffer, std::exchange(*size, text.size() + 1));
    });
}

/// Gives the property, and all that follow it, the dictionary that `edit` makes of its present one.
template <typename Edit>
std::int32_t EditDictionary(ComponentHandle handle, Caller caller, const Edit& edit) {
    return WithTree([&](Tree& tree) {
        Node& property = tree.GetProperty(handle);
        RequireOwner(caller);
        const auto& present = property.traits.dictionary;
        Dictionary edited = present ? *present : Dictionary();
        edit(property.traits, edited);
        const auto shared = edited.empty() ? nullptr : std::make_shared<const Dictionary>(std::move(edited));
        tree.Change(property, Aspect::Translation, [&](Node& node) {
            Traits& traits = node.traits;
            const auto old = std::exchange(traits.dictionary, shared);
            if (!traits.written) {
                std::ranges::fill(traits.values, traits.Initial());
            }
            return old && shared ? *old != *shared : old != shared;
        });
    });
}

Dictionary::iterator FindText(Dictionary& dictionary, const char* text) {
    Require(text, errInvalidInputParameter);
    return std::ranges::find_if(dictionary, [&](const DictionaryEntry& entry) { return entry.text.View() == text; });
}

}  // namespace

namespace kq::props {

Node& PrepareRead(std::unique_lock<std::mutex>& lock, ComponentHandle property, std::int32_t index, Caller caller) {
    const Tree& tree = Tree::Instance();
    Node& node = tree.GetProperty(property);
    if (index < 0) {
        return node;
    }
    Require(caller != Caller::Client || node.traits.Has(ComponentFlag::Readable), errNoReadRights);
    if (!HasCallback(node, CallbackKind::Read) || WriteInFlight::OnAnotherThread(property)) {
        return node;
    }
    RunCallbacks(lock, node, CallbackKind::Read);
    return tree.GetProperty(property);
}

const Value* FindValue(const Traits& property, std::int64_t index) {
    if (index >= 0) {
        return index < std::ssize(property.values) ? &property.values[index] : nullptr;
    }
    if (index < ValueIndex::Default) {
        return nullptr;
    }
    const auto& constant = property.Constant(static_cast<std::int32_t>(index));
    return constant ? &*constant : nullptr;
}

const Value& GetValue(const Traits& property, std::int64_t index) {
    const Value* value = FindValue(property, index);
    Require(value, errValIDOutOfBounds);
    return *value;
}

void WriteValues(const WriteRequest& request) {
    Write(request);
}

void ResizeValues(ComponentHandle handle, std::uint64_t count, Caller caller, bool answered) {
    PendingHandlers handlers;
    Tree& tree = Tree::Instance();
    auto lock = tree.Lock();
    const std::optional<WriteTurn> turn = TurnFor(lock, handle, answered, 0);
    Node& property = tree.GetProperty(handle);
    RequireResizable(property, caller);
    RequireCountAllowed(property.traits, count, caller);
    if (count == property.traits.values.size()) {
        return;
    }
    std::vector<Value> resized;
    std::optional<Undo> undo;
    if (answered && PendingHandlers::AnyFor(property)) {
        resized.assign(property.traits.values.begin(),
                       property.traits.values.begin() +
                           static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(count, property.traits.values.size())));
        resized.resize(count, property.traits.Initial());
        undo.emplace(property, 0, resized, SIZE_MAX);
    }
    tree.Change(property, Aspect::Values, [&](Node& node) {
        if (undo) {
            undo->Hold(node);
        }
        node.traits.values.resize(count, node.traits.Initial());
        handlers.Collect(node);
        return true;
    });
    if (handlers.Empty()) {
        return;
    }
    if (const std::int32_t refusal = FireAndAnswer(lock, handle, handlers, answered, undo ? &*undo : nullptr)) {
        LastRefused() = handle;
        throw HandlerRefusal{{refusal}};
    }
}

ComponentHandle& LastRefused() {
    thread_local ComponentHandle refused = kInvalidHandle;
    return refused;
}

void CopyOut(std::string_view text, char* buffer, std::uint64_t size) {
    Require(text.size() < size, errInputBufferTooSmall);
    Require(buffer, errInvalidInputParameter);
    *std::ranges::copy(text, buffer).out = '\0';
}

}  // namespace kq::props

std::int32_t phReadValues(ComponentHandle property, ValueBuffer* buffer, std::int32_t index, Caller caller) {
    return Guarded([&] {
        RequireUsable(buffer);
        Require(index >= 0 || buffer->count == 1, errValIDOutOfBounds);
        auto lock = Tree::Instance().Lock();
        Node& node = PrepareRead(lock, property, index, caller);
        if (buffer->type == ValueType::String) {
            return ReadTexts(node, *buffer, index);
        }
        for (std::size_t i = 0; i < buffer->count; ++i) {
            const Value& value = GetValue(node.traits, index + static_cast<std::int64_t>(i));
            buffer->values[i] = ToSlot(node.traits, value, buffer->type);
        }
    });
}

std::int32_t phWriteValues(ComponentHandle property, const ValueBuffer* buffer, std::int32_t index, WriteMode mode,
                           const ParameterCell* parameters, std::size_t parameterCount, Caller caller) {
    return Guarded([&] { Write({property, buffer, index, mode, parameters, parameterCount, caller}); });
}

std::int32_t phTestValues(ComponentHandle property, const ValueBuffer* buffer, std::int32_t index, WriteMode mode,
                          const ParameterCell* parameters, std::size_t parameterCount, Caller caller) {
    return Guarded([&] {
        Scratch<Value> staged;
        Tree& tree = Tree::Instance();
        auto lock = tree.Lock();
        Stage(tree, lock, {property, buffer, index, mode, parameters, parameterCount, caller}, staged.items);
    });
}

std::int32_t phReadBinary(ComponentHandle property, void* destination, std::size_t size, std::int32_t index,
                          Caller caller) {
    return Guarded([&] {
        Require(destination || size == 0, errInvalidInputParameter);
        auto lock = Tree::Instance().Lock();
        const Traits& traits = PrepareRead(lock, property, index, caller).traits;
        Require(traits.Type() == ValueType::String, errInvalidValueType);
        const Text bytes = GetValue(traits, index).text;
        lock.unlock();  // megabytes, perhaps
        Require(bytes.View().size() <= size, errInputBufferTooSmall);
        std::ranges::copy(bytes.View(), static_cast<char*>(destination));
    });
}

std::int32_t phReadAsText(ComponentHandle property, const char* format, char* buffer, std::uint64_t* size,
                          std::int32_t index, Caller caller) {
    return ReadJoined(property, format, nullptr, buffer, size, index, index, caller);
}

std::int32_t phReadAllAsText(ComponentHandle property, const char* format, const char* separator, char* buffer,
                             std::uint64_t* size, std::int32_t first, std::int32_t last, std::int32_t /*mode*/,
                             Caller caller) {
    return ReadJoined(property, format, separator, buffer, size, first, last, caller);
}

std::int32_t phDictAdd(ComponentHandle property, const char* text, CellValue value, Caller caller) {
    return EditDictionary(property, caller, [&](const Traits& traits, Dictionary& dictionary) {
        Require(traits.Type() != ValueType::String && traits.Type() != ValueType::Pointer, errInvalidValueType);
        const std::int64_t bits = FromSlot(traits, traits.Type(), value).bits;
        if (const auto entry = FindText(dictionary, text); entry != dictionary.end()) {
            entry->bits = bits;
        } else {
            dictionary.push_back({Text(text), bits});
        }
    });
}

std::int32_t phDictRemove(ComponentHandle property, const char* text, Caller caller) {
    return EditDictionary(property, caller, [&](const Traits&, Dictionary& dictionary) {
        if (const auto entry = FindText(dictionary, text); entry != dictionary.end()) {
            dictionary.erase(entry);
        }
    });
}

std::int32_t phDictClear(ComponentHandle property, Caller caller) {
    return EditDictionary(property, caller, [](const Traits&, Dictionary& dictionary) { dictionary.clear(); });
}

std::int32_t phDictRead(ComponentHandle property, ValueBuffer* texts, ValueBuffer* values, Caller) {
    return WithTree([&](Tree& tree) {
        RequireUsable(texts);
        RequireUsable(values);
        Require(texts->type == ValueType::String && values->type != ValueType::String, errInvalidValueType);
        const Traits& traits = tree.GetProperty(property).traits;
        const std::size_t size = traits.dictionary ? traits.dictionary->size() : 0;
        Require(texts->count == size && values->count == size,
                size == 0 ? errTranslationTableNotDefined : errSizeMismatch);
        for (std::size_t i = 0; i < size; ++i) {
            const DictionaryEntry& entry = (*traits.dictionary)[i];
            texts->values[i].text = HandOut(entry.text);
            values->values[i] = ToSlot(traits, {.bits = entry.bits}, values->type);
        }
    });
}
