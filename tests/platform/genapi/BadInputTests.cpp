/*
 * Loads broken, circular and oversized descriptions and checks that they end in an exception or a
 * bounded result, not in a crash or a hang. Text that is no description fails at loading. A faulty
 * node leaves the map usable and shows up as not implemented, while endless or absurd nodes load
 * and throw when they are read. Many tests keep a sound node beside the bad one to show that the
 * damage stays local.
 */
#include "NodeMapFixture.h"

namespace kq::test {
namespace {

using BadInput = NodeMapFixture;

// Links N0 to N1, N1 to N2 and so on. The last link points to N followed by count, which the
// caller has to define if the chain is to have an end.
std::string Repeat(int count, const std::function<std::string(std::string, std::string)>& link) {
    std::string xml;
    for (int i = 0; i < count; ++i) {
        xml += link("N" + std::to_string(i), "N" + std::to_string(i + 1));
    }
    return xml;
}

TEST_F(BadInput, TextThatIsNoDescriptionIsRefused) {
    // The tags balance, so it is the nesting depth alone that has to be refused.
    const std::string groups =
        Repeat(50000, [](auto, auto) { return "<Group>"; }) + Repeat(50000, [](auto, auto) { return "</Group>"; });
    for (const std::string& text :
         {std::string(), std::string("<html/>"), Description("<Integer>"), Description(groups)}) {
        EXPECT_THROW(CNodeMapRef()->LoadXMLFromString(text), RuntimeException);
    }
}

TEST_F(BadInput, AFaultyNodeTakesOnlyItsDependantsWithIt) {
    // In turn: an unknown node type, a value that is no number, a missing target, no value at all,
    // a register used as port, and a field with one of its two bit limits.
    for (const std::string& faulty :
         {NodeXml("Hologram", "Bad", ""), NodeXml("Integer", "Bad", "<Value>twelve</Value>"),
          NodeXml("Integer", "Bad", "<pValue>Nowhere</pValue>"), NodeXml("Integer", "Bad", ""),
          RegisterXml("Bad", 0, "<pPort>Good</pPort>"), RegisterXml("Bad", 0, "<LSB>3</LSB>", "MaskedIntReg")}) {
        SCOPED_TRACE(faulty);
        Load(NodeXml("Integer", "User", "<Value>1</Value><pMax>Bad</pMax>") + faulty +
             RegisterXml("Good", 0, "<pInvalidator>Bad</pInvalidator><pInvalidator>Nowhere</pInvalidator>") +
             CategoryXml("Root", {"Good", "Bad", "User"}));
        EXPECT_EQ(Mode("Bad"), NI);
        EXPECT_EQ(Mode("User"), NI);
        // The message names the node at fault, not the one that was asked.
        EXPECT_THAT([&] { Int("User")->GetValue(); }, ThrowsMessage<AccessException>(HasSubstr("'Bad' is faulty")));
        EXPECT_EQ(Mode("Root"), RO);
        EXPECT_NO_THROW(Int("Good")->SetValue(1));
        map->InvalidateNodes();
    }
}

TEST_F(BadInput, EndlessOrAbsurdNodesThrow) {
    const auto knife = [](std::string name, std::string next) {
        return NodeXml("IntSwissKnife", name, "<pVariable Name='A'>" + next + "</pVariable><Formula>A + A</Formula>");
    };
    const auto forward = [](std::string name, std::string next) {
        return NodeXml("Integer", name, Tag("pValue", next));
    };
    // The first three are a cycle, a chain of 50000 links, and 60 formulas that use their variable
    // twice, which would mean 2^60 reads if each use were evaluated anew. Then come nodes that
    // need themselves, and lengths or bits that do not fit the type, such as bit 32 of a four-byte
    // register.
    const std::string cases[] = {
        forward("N0", "N1") + forward("N1", "N0"),
        Repeat(50000, forward) + RegisterXml("N50000", 0),
        Repeat(60, knife) + RegisterXml("N60", 0),
        RegisterXml("N0", 0, "<pAddress>N0</pAddress>"),
        NodeXml("String", "N0", "<pValue>N0</pValue>"),
        NodeXml("IntSwissKnife", "N0", "<Expression Name='X'>X</Expression><Formula>X</Formula>"),
        RegisterXml("N0", 0, "<Length>0x7FFFFFFFFFFF</Length>", "StringReg"),
        RegisterXml("N0", 0, "<Length>-1</Length>", "Register"),
        RegisterXml("N0", 0, "<Length>9</Length>"),
        RegisterXml("N0", 0, "<Length>3</Length>", "FloatReg"),
        RegisterXml("N0", 0, "<Bit>32</Bit>", "MaskedIntReg"),
    };
    for (const std::string& nodes : cases) {
        Load(nodes + RegisterXml("Good", 0));
        // The text stops after N because the error may name a node further down the chain.
        EXPECT_THAT([&] { Value("N0")->ToString(false, true); }, ThrowsMessage<RuntimeException>(HasSubstr("Node 'N")))
            << nodes.substr(0, 100);
        EXPECT_EQ(Int("Good")->GetValue(), 0);
    }
}

// A feature that is no category converts to a null pointer, which counts as empty and ends the
// recursion. Nothing here detects cycles, so the walk relies on the node map to break them.
size_t CountBelow(const CCategoryPtr& category) {
    size_t count = 0;
    for (IValue* pFeature : category ? category->GetFeatures() : value_vector()) {
        count += 1 + CountBelow(pFeature);
    }
    return count;
}

TEST_F(BadInput, AWalkThroughTheCategoriesEnds) {
    Load(CategoryXml("B", {"A", "Root", "X"}) + CategoryXml("A", {"B"}) + CategoryXml("Root", {"A"}) +
         RegisterXml("X", 0));
    // A, B and X: the links from B back to A and Root are not followed.
    EXPECT_EQ(CountBelow(Node("Root")), 3U);
    Load(CategoryXml("Root", {"N0"}) + Repeat(50000, [](auto name, auto next) {
             return CategoryXml(name, {next, next, next});
         }));
    // Naming the next category three times would triple the count at each level, so repeats must
    // not multiply the walk.
    EXPECT_LE(CountBelow(Node("Root")), 1'000'000U);
}

}  // namespace
}  // namespace kq::test
