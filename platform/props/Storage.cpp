// The exported functions that store, load and import lists. They hold the global lock only while they read or write
// the file, and the tree's lock only for one component at a time: a load's handlers run in between, may reshape the
// tree, and may go to a camera, which nobody else's store or load is to wait for.

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "props/Conversion.h"
#include "props/Locks.h"
#include "props/StorageLocation.h"
#include "props/StoredList.h"
#include "props/Values.h"

using namespace kq;
using namespace kq::props;

namespace {

StorageLocation Locate(const char* name, std::uint32_t flags, std::int32_t scope) {
    Require(name && *name, errInvalidInputParameter);
    return {name, flags, scope};
}

StoredComponent ReadList(const StorageLocation& location) {
    std::string xml;
    Require(!location.Read(xml), errCantAccessData);
    return FromXml(xml);
}

StoredComponent ReadLocked(const StorageLocation& location) {
    const std::scoped_lock lock(StorageLock());
    return ReadList(location);
}

bool IsDocumentation(std::uint32_t flags) {
    return (flags & StorageFlag::Documentation) == StorageFlag::Documentation;
}

void Check(std::int32_t result) {
    Require(result == 0, result);
}

ComponentHandle HandleOfList(ListId list) {
    Tree& tree = Tree::Instance();
    const auto lock = tree.Lock();
    return Tree::HandleOf(&tree.GetList(list));
}

/// Visits the entries in position order, with the tree unlocked, and so also those that a visit adds further on.
template <typename Visit>
void ForEachEntry(ComponentHandle list, const Visit& visit) {
    Tree& tree = Tree::Instance();
    for (std::size_t position = 0;;) {
        auto lock = tree.Lock();
        const Node* holder = tree.Find(list);
        const Node* entry = holder && holder->entries ? holder->entries->From(position) : nullptr;
        if (!entry) {
            return;
        }
        position = entry->position + 1;
        const ComponentHandle handle = Tree::HandleOf(entry);
        const Text name = entry->name;
        const ComponentType type = entry->traits.type;
        const std::uint32_t flags = entry->traits.flags;
        lock.unlock();
        visit(handle, name.View(), type, flags);
    }
}

bool IsLeftOut(ComponentType type, std::uint32_t flags) {
    if (type == ComponentType::List) {
        return (flags & ComponentFlag::NotStored) != 0;
    }
    return type == ComponentType::Method || type == ComponentType::PointerProperty;
}

/// The entries of a stored list by name, the first of each, so that matching a list with them takes time linear in
/// the size of both.
class StoredEntries {
public:
    explicit StoredEntries(const StoredComponent& stored) {
        m_byName.reserve(stored.entries.size());
        for (const StoredComponent& entry : stored.entries) {
            m_byName.try_emplace(entry.name, &entry);
        }
    }

    /// Null when there is none.
    const StoredComponent* Find(std::string_view name) const {
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string_view, const StoredComponent*> m_byName;
};

StoredValue CaptureValue(const Traits& property, const Value& value) {
    std::string plain = RenderPlain(property.Type(), value);
    if (auto text = DictionaryText(property, value)) {
        return {.text = std::move(*text), .number = std::move(plain)};
    }
    return {.text = std::move(plain)};
}

StoredComponent Capture(ComponentHandle handle, bool documentation) {
    Tree& tree = Tree::Instance();
    auto lock = tree.Lock();
    const bool withValues = !documentation && IsPropertyType(tree.Get(handle).traits.type);
    if (withValues) {  // a feature that cannot be fetched just now is stored with its last known value
        Guarded([&] { PrepareRead(lock, handle, 0, Caller::Owner); });
    }
    const Node& node = tree.Get(handle);
    const Traits& traits = node.traits;
    StoredComponent stored{.name = std::string(node.name.View()), .type = traits.type};
    if (documentation) {
        stored.docString = traits.docString.View();
    } else if (withValues) {
        stored.readOnly = !traits.Has(ComponentFlag::Writable);
        stored.binary = traits.Type() == ValueType::String && traits.Has(ComponentFlag::Binary);
        for (const Value& value : traits.values) {
            stored.values.push_back(CaptureValue(traits, value));
        }
    }
    lock.unlock();
    ForEachEntry(handle, [&](ComponentHandle entry, std::string_view, ComponentType type, std::uint32_t flags) {
        const bool unreadable = IsPropertyType(type) && (flags & ComponentFlag::Readable) == 0;
        if (documentation || !(IsLeftOut(type, flags) || unreadable)) {
            stored.entries.push_back(Capture(entry, documentation));
        }
    });
    return stored;
}

/// Writes stored values the way a caller would, so that validators and change handlers see them, and a handler's
/// refusal fails the write whoever loads.
void WriteStored(ComponentHandle property, ValueType type, std::span<const StoredValue> values, Caller caller) {
    std::vector<CellValue> slots;
    std::vector<ParameterCell> lengths;
    for (const StoredValue& value : values) {
        slots.push_back({.text = value.text.c_str()});
        lengths.push_back(Int64Cell(std::ssize(value.text)));
    }
    const ValueBuffer buffer{ValueType::String, slots.size(), slots.data()};
    const WriteMode mode = type == ValueType::String ? WriteMode::Binary : WriteMode::Plain;
    WriteValues({.property = property,
                 .buffer = &buffer,
                 .index = 0,
                 .mode = mode,
                 .lengths = lengths.data(),
                 .lengthCount = lengths.size(),
                 .caller = caller,
                 .answered = true});
}

/// Whether the stored list is of another kind altogether: it has entries, and `list` takes none of them.
bool IsForeign(const StoredComponent& stored, ComponentHandle list) {
    bool shared = stored.entries.empty();
    const StoredEntries entries(stored);
    ForEachEntry(list, [&](ComponentHandle, std::string_view name, ComponentType type, std::uint32_t flags) {
        shared |= !IsLeftOut(type, flags) && entries.Find(name);
    });
    return !shared;
}

/// Puts a stored list's values into a list of the tree.
class Loader {
public:
    explicit Loader(Caller caller) : m_caller(caller) {}

    struct Refusal {
        ComponentHandle property;
        const StoredComponent* stored;
        std::int32_t code;
        bool byHandler;  ///< rather than by the property's own limits
    };

    /// Answers the first refusal by a change handler, else the first of any kind. A value may fit only once a later one
    /// has moved its limits, so refused values are offered again for as long as that helps. Each property that is
    /// refused in the end keeps what it held, and the others keep the stored values.
    std::optional<Refusal> Load(ComponentHandle list, const StoredComponent& stored) {
        LoadEntries(list, stored);
        for (std::size_t before = 0; before != m_refused.size();) {
            before = m_refused.size();
            for (const Refusal& refusal : std::exchange(m_refused, {})) {
                Offer(refusal.property, *refusal.stored);
            }
        }
        const auto byHandler = std::ranges::find(m_refused, true, &Refusal::byHandler);
        if (byHandler != m_refused.end()) {
            return *byHandler;
        }
        return m_refused.empty() ? std::nullopt : std::optional(m_refused.front());
    }

private:
    void LoadEntries(ComponentHandle list, const StoredComponent& stored) {
        const StoredEntries entries(stored);
        ForEachEntry(list, [&](ComponentHandle entry, std::string_view name, ComponentType type, std::uint32_t flags) {
            const StoredComponent* match = entries.Find(name);
            if (!match || IsLeftOut(type, flags)) {
                return;
            }
            if (type == ComponentType::List) {
                LoadEntries(entry, *match);
            } else if (IsPropertyType(match->type)) {
                Offer(entry, *match);
            }
        });
    }

    void Offer(ComponentHandle property, const StoredComponent& stored) {
        bool byHandler = false;
        const std::int32_t code = Guarded([&] {
            try {
                LoadProperty(property, stored);
            } catch (const HandlerRefusal&) {
                byHandler = true;
                throw;
            }
        });
        if (code != 0) {
            m_refused.push_back({property, &stored, code, byHandler});
        }
    }

    void LoadProperty(ComponentHandle property, const StoredComponent& stored) const {
        Tree& tree = Tree::Instance();
        auto lock = tree.Lock();
        const Traits& traits = tree.GetProperty(property).traits;
        // What was read-only then and is now is a result, not a setting; anything else may just be locked at times.
        if (!traits.Has(ComponentFlag::Writable) && (stored.readOnly || m_caller == Caller::Client)) {
            return;
        }
        const bool fixed = traits.Has(ComponentFlag::FixedSize);
        const std::size_t count = traits.values.size();
        const auto values = std::span(stored.values).first(std::min(stored.values.size(), fixed ? count : SIZE_MAX));
        // An equal value is left alone, so that a derived list goes on following its source.
        const bool equal =
            !traits.outOfDate && values.size() <= count &&
            std::equal(values.begin(), values.end(), traits.values.begin(),
                       [&](const StoredValue& a, const Value& b) { return a.text == CaptureValue(traits, b).text; });
        const ValueType type = traits.Type();
        lock.unlock();
        if (!equal) {
            WriteStored(property, type, values, m_caller);
        }
        if (!fixed && values.size() < count) {
            ResizeValues(property, values.size(), m_caller, true);
        }
    }

    Caller m_caller;
    std::vector<Refusal> m_refused;
};

void LoadDocumentation(ComponentHandle component, const StoredComponent& stored, Caller caller) {
    if (stored.docString) {
        const ParameterCell text = TextCell(stored.docString->c_str());
        Check(phSetAttribute(component, Attribute::DocString, &text, 1, caller));
    }
    const StoredEntries entries(stored);
    ForEachEntry(component, [&](ComponentHandle entry, std::string_view name, ComponentType, std::uint32_t) {
        if (const StoredComponent* match = entries.Find(name)) {
            LoadDocumentation(entry, *match, caller);
        }
    });
}

std::unique_ptr<Node> ImportProperty(const StoredComponent& stored) {
    auto property = std::make_unique<Node>();
    property->name = Text(stored.name);
    Traits& traits = property->traits;
    traits.type = stored.type;
    traits.flags = stored.readOnly ? ComponentFlag::Readable : ComponentFlag::ReadWrite;
    traits.docString = Text(stored.docString.value_or(""));
    traits.written = true;
    for (const StoredValue& value : stored.values) {
        traits.values.push_back(Parse(traits, value.number.empty() ? value.text : value.number));
    }
    if (stored.binary) {  // only now: the bytes above are decoded already
        traits.flags |= ComponentFlag::Binary;
    }
    return property;
}

void ImportEntries(Tree& tree, Node& list, const StoredComponent& stored) {
    list.traits.docString = Text(stored.docString.value_or(""));
    for (const StoredComponent& entry : stored.entries) {
        if (entry.type == ComponentType::List) {
            Require(!list.entries->Named(entry.name), errComponentAlreadyRegistered);
            Node& child = tree.CreateList(entry.name, ComponentFlag::ReadWrite);
            tree.InsertList(list, child, InsertPosition::Append);
            ImportEntries(tree, child, entry);
        } else if (IsPropertyType(entry.type)) {
            tree.InsertLeaf(list, ImportProperty(entry), InsertPosition::Append);
        }
    }
}

}  // namespace

std::int32_t phStoreList(ListId list, const char* name, std::uint32_t flags, std::int32_t scope, Caller) {
    return Guarded([&] {
        const StorageLocation location = Locate(name, flags, scope);
        const std::string xml = ToXml(Capture(HandleOfList(list), IsDocumentation(flags)));
        const std::scoped_lock lock(StorageLock());
        Require(!location.Write(xml), errCantAccessData);
    });
}

std::int32_t phLoadList(ListId list, const char* name, std::uint32_t flags, std::int32_t scope, Caller caller) {
    return Guarded([&] {
        LastRefused() = kInvalidHandle;
        const ComponentHandle handle = HandleOfList(list);
        const StoredComponent stored = ReadLocked(Locate(name, flags, scope));
        if (IsDocumentation(flags)) {
            return LoadDocumentation(handle, stored, caller);
        }
        Require(!IsForeign(stored, handle), errCantAccessData);
        const auto refusal = Loader(caller).Load(handle, stored);
        if (refusal && refusal->byHandler) {
            LastRefused() = refusal->property;
        }
        Require(!refusal || (!refusal->byHandler && (flags & StorageFlag::Loading) != 0), refusal ? refusal->code : 0);
    });
}

std::int32_t phCreateListFromFile(ListId parent, std::int32_t* position, const char* fileName,
                                  std::uint32_t /*options*/, std::int32_t /*scope*/, Caller caller) {
    return Guarded([&] {
        Require(position, errInvalidInputParameter);
        const StoredComponent stored = ReadLocked(Locate(fileName, StorageFlag::ExactFileName, StorageScope::Machine));

        Tree& tree = Tree::Instance();
        const auto lock = tree.Lock();
        Node& holder = tree.GetList(parent);
        RequireResizable(holder, caller);
        Node& list = tree.CreateList(stored.name.empty() ? fileName : stored.name, ComponentFlag::ReadWrite);
        const std::int32_t result = Guarded([&] {
            Require(Guarded([&] { ImportEntries(tree, list, stored); }) == 0, errInvalidFileContent);
            tree.InsertList(holder, list, *position);
        });
        if (result != 0) {
            tree.Remove(list);
            throw Failure{result};
        }
        *position = static_cast<std::int32_t>(Tree::HandleOf(&list));
    });
}

std::int32_t phDeleteStored(const char* name, std::uint32_t flags, std::int32_t scope, Caller) {
    return Guarded([&] { Require(Locate(name, flags, scope).Remove(), errCantAccessData); });
}

std::int32_t phStoredExists(const char* name, std::uint32_t flags, std::int32_t scope, Caller) {
    return Guarded([&] { Require(Locate(name, flags, scope).Exists(), errCantAccessData); });
}
