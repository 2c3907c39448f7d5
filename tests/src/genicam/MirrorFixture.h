#pragma once

#include <gmock/gmock.h>

#include "foundation/ComponentScopes.h"
#include "genicam/GenICamAdapterGEVDevice.h"
#include "genicam/GenICamHelpers.h"
#include "support/MemoryPort.h"
#include "support/TestLogger.h"

namespace kq::test {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

/// A tree in one line: "List(Property=value,Method@i)".
inline std::string Outline(ComponentRef list) {
    std::string text;
    for (const ComponentRef entry : list.Children()) {
        text += (text.empty() ? "" : ",") + entry.GetName();
        if (entry.IsList()) {
            text += "(" + Outline(entry) + ")";
        } else if (entry.IsProperty() && (entry.GetFlags() & ComponentFlag::Readable) != 0) {
            text += "=" + entry.ReadAsString();
        }
    }
    return text;
}

class MirrorFixture : public ::testing::Test {
protected:
    void Open(const std::string& nodes) {
        root.Reset();
        root = OwnedList(AddList(ComponentRef::TopLevel(), {.name = "Test"}));
        pAdapter = std::make_unique<GenICamAdapterGEVDevice>(Description(nodes), log, port);
        changed = pAdapter->RegisterPropertyChangedStub(root, "Changed@ii");
        tree = AddList(root, {.name = "Tree"});
    }

    /// Opens a camera with the one category "Main", and mirrors it.
    void Mirror(const std::vector<std::string>& features, const std::string& nodes,
                SelectorRepresentation representation = SelectorRepresentation::Normal) {
        Open(CategoryXml("Root", {"Main"}) + CategoryXml("Main", features) + nodes);
        pAdapter->CreateListsFromRootCategory(tree, changed, representation);
    }

    ComponentRef Find(const char* name) const { return tree.FindComponentByName(name); }
    GenApi::CNodePtr Node(const char* name) const { return pAdapter->NodeMap().GetNode(name); }
    GenApi::CIntegerPtr Int(const char* name) const { return Node(name); }

    /// As a client does it: with the checks of rights and step.
    int Write(const char* name, const char* text) const {
        CellValue slot{.text = text};
        const ValueBuffer buffer{ValueType::String, 1, &slot};
        return phWriteValues(Find(name).Handle(), &buffer, 0, WriteMode::Plain, nullptr, 0, Caller::Client);
    }

    TestLogger log;
    MemoryPort port;
    std::unique_ptr<GenICamAdapterGEVDevice> pAdapter;
    OwnedList root;
    ComponentRef changed;
    ComponentRef tree;
};

}  // namespace kq::test
