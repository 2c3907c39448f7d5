/*
 * Gives the tests a simulated port, a node map and short accessors to its nodes. Load replaces the
 * map and connects it to the port, whose memory, hooks and counters carry over, so tests that load
 * repeatedly reset what they compare. Callbacks belong to the nodes of one map, so Watch must
 * follow Load.
 */
#pragma once

#include <gmock/gmock.h>

#include "support/MemoryPort.h"

namespace kq::test {

using namespace GenApi;
using namespace GenICam;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;
using ::testing::UnorderedElementsAre;

class NodeMapFixture : public ::testing::Test {
protected:
    void Load(const std::string& nodes) {
        map = CNodeMapRef();
        map->LoadXMLFromString(Description(nodes));
        ASSERT_TRUE(map->Connect(&port));
    }

    INode* Node(const std::string& name) const { return map->GetNode(name); }
    EAccessMode Mode(const std::string& name) const { return CNodePtr(Node(name))->GetAccessMode(); }
    CValuePtr Value(const std::string& name) const { return Node(name); }
    // A node of another type gives an empty pointer, and using that throws instead of crashing.
    CIntegerPtr Int(const std::string& name) const { return Node(name); }
    CFloatPtr Float(const std::string& name) const { return Node(name); }
    CEnumerationPtr Enum(const std::string& name) const { return Node(name); }

    /// From now on, each callback of these nodes adds the node's name to `notified`.
    void Watch(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            Node(name)->RegisterCallback([this](INode* pNode) { notified.push_back(pNode->GetName()); });
        }
    }

    // Declared before the map, which points to it, so that it is destroyed after the map.
    MemoryPort port;
    CNodeMapRef map;
    std::vector<std::string> notified;
};

}  // namespace kq::test
