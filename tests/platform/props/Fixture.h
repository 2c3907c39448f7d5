/*
 * Wraps the C calls so that a test reads as a series of operations on handles. Set-up helpers
 * expect success where the call is made, while those that return a result code, such as Write and
 * TryRead, leave the judgement to the test. List operations take a list id and entry operations a
 * handle, and Id leads from one to the other. Handlers are kept as std::function objects in the
 * fixture, and the library gets their addresses as context, so they have to outlive the tree.
 */
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "props/PropHandling.h"

namespace kq::test {

/// Short forms of the C interface, and a top-level list `root` that is deleted after the test.
class PropertyTree : public ::testing::Test {
protected:
    using Handle = ComponentHandle;
    using Action = std::function<int(Handle)>;
    static constexpr Caller kOwner = Caller::Owner;
    static constexpr Caller kClient = Caller::Client;
    static constexpr int kAppend = InsertPosition::Append;

    // Runs before the members are destroyed, so the actions still exist while the tree that points
    // to them is deleted.
    ~PropertyTree() override { Delete(root); }

    // Answers the result code and drops the value, for queries that are meant to fail.
    static int TryQuery(Handle component, Attribute attribute, ParameterCell input = {}) {
        ParameterCell answer;
        return phGetAttribute(component, attribute, &input, 1, &answer, 1, kOwner);
    }
    // The caller picks the union member that fits the attribute. A failed call marks the test as
    // failed but does not stop it.
    static CellValue Query(Handle component, Attribute attribute, ParameterCell input = {}) {
        ParameterCell answer;
        EXPECT_EQ(phGetAttribute(component, attribute, &input, 1, &answer, 1, kOwner), 0);
        return answer.value;
    }
    // Passes two cells whatever the attribute needs, with empty ones for those not given.
    static void Set(Handle component, Attribute attribute, ParameterCell first = {}, ParameterCell second = {}) {
        const ParameterCell cells[] = {first, second};
        EXPECT_EQ(phSetAttribute(component, attribute, cells, 2, kOwner), 0);
    }
    // The mask may combine flags, which are then all switched the same way.
    static void SetFlag(Handle component, int mask, bool on) {
        Set(component, Attribute::Flags, Int64Cell(on), IntCell(mask));
    }
    static ListId Id(Handle list) { return Query(list, Attribute::ListId).handle; }
    static bool IsValid(Handle component) { return Query(component, Attribute::IsValid).i32 != 0; }
    static std::int64_t Counter(Handle component) { return Query(component, Attribute::ChangeCounter).i64; }

    // Searches nested lists too. No match still counts as success and yields kInvalidHandle, so
    // tests can assert absence with it.
    static Handle Find(Handle list, const char* name) {
        Handle found = 0;
        EXPECT_EQ(phFindComponent(&found, list, name, 0, -1, kOwner), 0);
        return found;
    }
    // Follows the sibling links in position order. Gaps do not show, and an empty list gives an
    // empty vector.
    static std::vector<std::string> Names(Handle list) {
        std::vector<std::string> names;
        for (Handle entry = Query(list, Attribute::FirstChild).handle; entry != kInvalidHandle;
             entry = Query(entry, Attribute::NextSibling).handle) {
            names.emplace_back(Query(entry, Attribute::Name).text);
        }
        return names;
    }

    // The position goes in as the wanted place and comes back as the handle of the new entry,
    // which is why it is returned as one.
    static Handle Insert(Handle parent, ListId list, int position = kAppend) {
        EXPECT_EQ(phInsertIntoList(Id(parent), list, &position, kOwner), 0);
        return position;
    }
    static Handle AddList(Handle parent, const char* name, int position = kAppend) {
        ListId list = 0;
        EXPECT_EQ(phCreateList(&list, name, 0, ComponentFlag::ReadWrite, kOwner), 0);
        return Insert(parent, list, position);
    }
    // The new list goes directly below root, wherever the source is. Copying shares this path
    // because both functions have the same signature.
    Handle Derive(Handle source, const char* name, decltype(phDeriveList)* make = phDeriveList) const {
        ListId list = 0;
        EXPECT_EQ(make(&list, Id(source), name, kOwner), 0);
        return Insert(root, list);
    }
    Handle Copy(Handle source, const char* name) const { return Derive(source, name, phCopyList); }
    static void Delete(Handle list) { EXPECT_EQ(phDeleteList(Id(list), kOwner), 0); }

    // The defaults describe a single int of fixed size. Designated initializers name just what
    // differs, in the order of these members.
    struct Shape {
        ValueType type = ValueType::Int;
        std::uint32_t flags = ComponentFlag::ReadWriteFixed;
        std::uint64_t count = 1;
        const char* format = "";
        int position = kAppend;
    };
    static Handle Add(Handle list, const char* name, Shape shape) {
        const auto [type, flags, count, format, wanted] = shape;
        // A separate variable, since the call overwrites the position with the handle.
        int position = wanted;
        EXPECT_EQ(phCreateProperty(Id(list), name, type, count, flags, format, &position, kOwner), 0);
        return position;
    }
    // Shape() stands in a function body, where the enclosing class is complete and the member
    // initializers can be used.
    static Handle Add(Handle list, const char* name) { return Add(list, name, Shape()); }
    static void AddChoices(Handle property, std::vector<std::pair<const char*, int>> choices) {
        for (const auto& [text, value] : choices) {
            EXPECT_EQ(phDictAdd(property, text, {.i32 = value}, kOwner), 0);
        }
    }

    // Sends an int whatever the type of the property, so a double is set by conversion. The index
    // is a value's number or a ValueIndex such as Max, which sets a limit instead.
    static int Write(Handle property, int value, int index = 0, Caller caller = kOwner,
                     WriteMode mode = WriteMode::Plain) {
        CellValue slot{.i32 = value};
        const ValueBuffer buffer{ValueType::Int, 1, &slot};
        return phWriteValues(property, &buffer, index, mode, nullptr, 0, caller);
    }
    // Writes all texts in one call, starting at the index. The slots only borrow the pointers for
    // the duration of the call.
    static int WriteTexts(Handle property, std::vector<const char*> texts, Caller caller = kOwner, int index = 0) {
        std::vector<CellValue> slots;
        for (const char* text : texts) {
            slots.push_back({.text = text});
        }
        const ValueBuffer buffer{ValueType::String, slots.size(), slots.data()};
        return phWriteValues(property, &buffer, index, WriteMode::Plain, nullptr, 0, caller);
    }
    // The length travels in a cell of its own, so zero bytes do not end the data.
    static int WriteBytes(Handle property, const std::string& bytes) {
        CellValue slot{.text = bytes.data()};
        const ValueBuffer buffer{ValueType::String, 1, &slot};
        const ParameterCell length = Int64Cell(std::ssize(bytes));
        return phWriteValues(property, &buffer, 0, WriteMode::Binary, &length, 1, kOwner);
    }
    static int TryRead(Handle property, CellValue& slot, ValueType type = ValueType::Int, int index = 0) {
        ValueBuffer buffer{type, 1, &slot};
        return phReadValues(property, &buffer, index, kClient);
    }
    static int Read(Handle property, int index = 0) {
        CellValue slot{};
        EXPECT_EQ(TryRead(property, slot, ValueType::Int, index), 0);
        return slot.i32;
    }
    static std::string ReadBytes(Handle property) {
        // Sized by a first query. The question marks would show up in a comparison if the read
        // left bytes untouched.
        std::string bytes(Query(property, Attribute::BinarySize, IntCell(0)).i64, '?');
        EXPECT_EQ(phReadBinary(property, bytes.data(), bytes.size(), 0, kClient), 0);
        return bytes;
    }
    /// All values, joined by commas.
    static std::string Text(Handle property, const char* format = nullptr) {
        // Zeroed, so a call that fails without writing gives an empty text. The joined values and
        // their terminator have to fit in 256 bytes.
        char text[256] = "";
        std::uint64_t size = sizeof text;
        EXPECT_EQ(phReadAllAsText(property, format, ",", text, &size, 0, INT32_MAX, 0, kClient), 0);
        return text;
    }

    Handle AddMethod(Handle list, const std::string& name, MethodHandler handler, void* context = nullptr) {
        const ParameterCell cell = PointerCell(context);
        int position = kAppend;
        EXPECT_EQ(phCreateMethod(Id(list), name.c_str(), handler, &cell, 1, 1, &position, kOwner), 0);
        return position;
    }
    /// Attaches a change handler and answers its method.
    Handle OnChange(Handle component, Action action) {
        // Captures nothing and therefore converts to a plain function pointer. The action arrives
        // through the context cell, and its return value becomes the handler's result, where
        // nonzero refuses the change.
        const auto handler = [](Handle, void*, const ParameterCell* context, std::size_t, ParameterCell* parameters,
                                std::size_t) -> std::intptr_t {
            return (*static_cast<Action*>(context->value.pointer))(parameters->value.handle);
        };
        Action& kept = m_actions.emplace_back(std::move(action));
        // The action was stored first, so the count gives each method its own name: the first is
        // Changed1@ii.
        const Handle method = AddMethod(root, "Changed" + std::to_string(m_actions.size()) + "@ii", handler, &kept);
        EXPECT_EQ(phAttachHandlerMethod(component, method, 0, kOwner), 0);
        return method;
    }
    CallbackId AttachCallback(Handle property, CallbackKind kind, Action action) {
        const auto handler = [](Handle component, void*, const ParameterCell* context, std::size_t,
                                const ParameterCell* proposed, std::size_t) -> std::int32_t {
            // Hands the action the first proposed cell, or the component itself if nothing is
            // proposed.
            return (*static_cast<Action*>(context->value.pointer))(proposed ? proposed->value.handle : component);
        };
        const ParameterCell context = PointerCell(&m_actions.emplace_back(std::move(action)));
        CallbackId callback{};
        EXPECT_EQ(phCreateCallback(kind, handler, &context, 1, &callback, kOwner), 0);
        EXPECT_EQ(phAttachCallback(property, callback, kOwner), 0);
        return callback;
    }

    // Initialized before the test body runs. AddList is static, so it does not touch m_actions,
    // which is constructed after this member.
    const Handle root = AddList(kTopLevel, "Root");

private:
    // A list, because its elements keep their addresses as more are added, and the library holds
    // those addresses.
    std::list<Action> m_actions;
};

}  // namespace kq::test
