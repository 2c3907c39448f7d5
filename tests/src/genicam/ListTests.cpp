/*
 * Checks how an adapter mirrors the nodes of a camera description into a tree of components. The
 * tests compose descriptions from small XML pieces, open them through the fixture, create lists
 * from categories and mostly compare the tree with its Outline, where brackets hold children and =
 * precedes a value. The Unrolled tests add selectors, whose values become branches holding the
 * selected features. Those branches are snapshots, which UpdateUnrolledFeatureTree has to renew.
 */
#include "MirrorFixture.h"
#include "genapi/ChunkAdapterGEV.h"

namespace kq::test {
namespace {

using Lists = MirrorFixture;

// The value is 0 unless extra brings one, as it does for Gain below, which is expected to read 4.
std::string IntegerXml(const std::string& name, const std::string& extra = "") {
    return NodeXml("Integer", name, extra + "<Value>0</Value>");
}

TEST_F(Lists, ADescriptionNeedsARootWithFeatures) {
    EXPECT_THROW(Open(IntegerXml("X")), GenICam::PropertyException);
    EXPECT_THROW(Open(CategoryXml("Root", {})), GenICam::PropertyException);
}

TEST_F(Lists, ComponentsCarryTheirNodesLimitsFlagsAndDocumentation) {
    Mirror({"Gain", "Blind", "Heat", "Mode"},
           IntegerXml("Gain",
                      "<Description>Long</Description><ToolTip>Short</ToolTip><DisplayName>The gain</DisplayName>"
                      "<Visibility>Guru</Visibility><Value>4</Value><Min>2</Min><Max>8</Max><Inc>0</Inc>") +
               RegisterXml("Blind", 0, "<AccessMode>WO</AccessMode>") +
               RegisterXml("Heat", 4, "<Visibility>Invisible</Visibility><AccessMode>RO</AccessMode>", "FloatReg") +
               NodeXml("Enumeration", "Mode",
                       "<ToolTip>Tip</ToolTip><Value>9</Value>" +
                           NodeXml("EnumEntry", "On", "<ToolTip>Lit</ToolTip><Value>1</Value>")));
    const auto constants = [&](const char* name) {
        return std::vector{Find(name).ReadInt64(ValueIndex::Min), Find(name).ReadInt64(ValueIndex::Max),
                           Find(name).ReadInt64(ValueIndex::Step)};
    };
    // Gain's increment of 0 becomes a step of 1; Blind, write-only and without limits of its own,
    // gets the whole 64-bit range.
    EXPECT_THAT(constants("Gain"), ElementsAre(2, 8, 1));
    EXPECT_THAT(constants("Blind"), ElementsAre(INT64_MIN, INT64_MAX, 1));
    EXPECT_EQ(Find("Gain").ReadInt64(ValueIndex::Default), 4);
    EXPECT_EQ(Find("Gain").GetDocString(), "Long");
    EXPECT_EQ(Find("Gain").QueryString(Attribute::DisplayName), "The gain");
    EXPECT_EQ(Find("Gain").Query(Attribute::Visibility).i32, 2);
    EXPECT_EQ(Find("Heat").GetFlags(), 0x115U);
    // Without a Description the tooltip is used, followed by a line for the entry's own.
    EXPECT_EQ(Find("Mode").GetDocString(), "Tip\nOn: Lit");
    EXPECT_EQ(NodeOf(Find("Main")), Node("Main"));
    EXPECT_THAT(log.Take(),
                HasSubstr("Feature Mode has a current value of 9 which is not part of the valid enum range."));
}

TEST_F(Lists, AFeatureThatFailsCostsOnlyItself) {
    // Fine is 0, so Absent is not implemented; Zero divides by zero, so whether Doubtful is
    // available cannot be told. Neither is mirrored, nor is GevCCP. Zero itself stays in the list
    // and is only reported.
    Mirror({"Absent", "GevCCP", "Zero", "Low", "High", "Doubtful", "Fine"},
           IntegerXml("Absent", "<pIsImplemented>Fine</pIsImplemented>") + IntegerXml("GevCCP") + IntegerXml("Fine") +
               NodeXml("IntSwissKnife", "Zero", "<Formula>1/0</Formula>") + IntegerXml("Low", "<Min>1</Min>") +
               IntegerXml("High", "<Max>-1</Max>") + IntegerXml("Doubtful", "<pIsAvailable>Zero</pIsAvailable>"));
    std::vector<std::string> names;
    std::ranges::transform(Find("Main").Children(), std::back_inserter(names), &ComponentRef::GetName);
    EXPECT_THAT(names, ElementsAre("Zero", "Low", "High", "Fine"));
    EXPECT_EQ(Find("Low").ReadInt64(), 0) << "the camera's value, below its minimum";
    EXPECT_EQ(Find("High").ReadInt64(), 0);
    EXPECT_THAT(log.Take(), AllOf(HasSubstr("Node 'Zero': division by zero. Info: Zero;IInteger;Min="),
                                  Not(HasSubstr("Low;")), Not(HasSubstr("High;"))));
}

// Holds the special cases for the two tests below: old category names, A in several places, Sub
// leading back to Root, and Shell with nothing but an empty category.
const std::string kOldCamera =
    CategoryXml("Root", {"DeviceInformation", "GigEVisionTransportLayer", "Other", "Shell", "A"}) +
    CategoryXml("DeviceInformation", {"A", "Sub"}) + CategoryXml("Sub", {"B", "Root"}) +
    CategoryXml("GigEVisionTransportLayer", {"C"}) + CategoryXml("Other", {"A", "D", "E"}) +
    CategoryXml("Shell", {"Empty"}) + CategoryXml("Empty", {}) + IntegerXml("A") + IntegerXml("B") + IntegerXml("C") +
    IntegerXml("D") + IntegerXml("E");

TEST_F(Lists, RootCategoriesNestAndTakeTheirCurrentNames) {
    Open(kOldCamera);
    // Ignored names are the current ones: TransportLayerControl drops the old
    // GigEVisionTransportLayer and with it C. The way back to Root is cut, Shell has no features
    // and leaves no list, and the A directly below Root does not show.
    pAdapter->CreateListsFromRootCategory(tree, changed, SelectorRepresentation::Normal,
                                          {"TransportLayerControl", "E"});
    EXPECT_EQ(Outline(tree), "DeviceControl(A=0,Sub(B=0)),Other(A=0,D=0)");
    EXPECT_THAT(log.Take(), Not(HasSubstr("already has a registered update callback")));
}

TEST_F(Lists, FlatListsSkipSubCategoriesAndWhatIsAlreadyMirrored) {
    Open(kOldCamera);
    EXPECT_EQ(pAdapter->CreateListFromCategoryID(tree, CategoryID::DeviceControl, {.position = 8}).Position(), 8);
    // A is already mirrored under DeviceControl and D is ignored, which leaves E.
    pAdapter->CreateListFromCategory(tree, "Other", {.name = "Rest", .ignored = {"D"}});
    EXPECT_FALSE(pAdapter->CreateListFromCategory(tree, "Shell", {}));
    EXPECT_FALSE(pAdapter->CreateListFromCategoryID(tree, CategoryID::LUTControl, {}));
    EXPECT_EQ(Outline(tree), "DeviceControl(A=0),Rest(E=0)");
    EXPECT_THAT(log.Take(), Not(HasSubstr("exception")));
}

TEST_F(Lists, LookupsPassOverWhatIsNotImplemented) {
    Open(CategoryXml("Root", {"Gain"}) + IntegerXml("Gain", "<pIsImplemented>GainAbs</pIsImplemented>") +
         IntegerXml("GainAbs"));
    // GainAbs is 0 and so marks Gain as not implemented, which leaves the longer name to be found.
    EXPECT_EQ(GetNodeWithSuffix(pAdapter->NodeMap(), "Gain"), Node("GainAbs"));
    EXPECT_EQ(GetNodeWithSuffix(pAdapter->NodeMap(), "Gain", "GainRaw"), nullptr);
    EXPECT_EQ(GetNodeWithFallbackNames(pAdapter->NodeMap(), "X", {"Gain", "GainAbs", "Root"}), Node("GainAbs"));
}

using Unrolled = MirrorFixture;

TEST_F(Unrolled, EachSelectorValueGetsASnapshotThatCanBeRefreshed) {
    // Word i lies at address 4 * i. Gain reads at 8 * Colour + 2 * Index, and Index takes only 0
    // and 2, so Blue with 2 reads address 12, the word holding 13.
    for (int i = 0; i < 4; ++i) {
        port.SetWord(4 * i, 10 + i);
    }
    Mirror(
        {"Colour", "Index", "Gain", "Plain", "Go"},
        NodeXml("Enumeration", "Colour", EntriesXml({"Red", "Blue"}) + "<Value>0</Value><pSelected>Index</pSelected>") +
            IntegerXml("Index", "<Min>0</Min><Max>3</Max><Inc>2</Inc><pSelected>Gain</pSelected>") +
            IntegerXml("Plain") +
            RegisterXml("Gain", 0, "<pIndex Offset='8'>Colour</pIndex><pIndex Offset='2'>Index</pIndex>") +
            NodeXml("Command", "Go", "<Value>0</Value><CommandValue>1</CommandValue>"),
        SelectorRepresentation::Unrolled);
    EXPECT_EQ(Outline(tree),
              "Main(Colour(Red(Index(0(Gain=10),2(Gain=11))),Blue(Index(0(Gain=12),2(Gain=13)))),Plain=0)");
    // Building the tree has put the selectors back to Red and 0.
    EXPECT_EQ(Int("Gain")->GetValue(), 10);

    port.SetWord(8, 99);
    EXPECT_THAT(Outline(tree), Not(HasSubstr("99")));
    pAdapter->UpdateUnrolledFeatureTree(tree.FirstChild());
    EXPECT_THAT(Outline(tree), HasSubstr("Blue(Index(0(Gain=99),2(Gain=13)))"));
    // After a refresh the selectors stand at the last combination instead, Blue and 2.
    EXPECT_EQ(Int("Gain")->GetValue(), 13);
}

TEST_F(Unrolled, AnUnwritableSelectorShowsAndRefreshesItsPresentValue) {
    // A read-only selector cannot be stepped through, so 0 is its only branch despite the range up
    // to 3. NoCache makes the refresh read the port again after the word has changed.
    Mirror({"Index", "Gain"},
           IntegerXml("Index",
                      "<ImposedAccessMode>RO</ImposedAccessMode><Min>0</Min><Max>3</Max><pSelected>Gain</pSelected>") +
               RegisterXml("Gain", 0, "<Cachable>NoCache</Cachable>"),
           SelectorRepresentation::Unrolled);
    port.SetWord(0, 7);
    pAdapter->UpdateUnrolledFeatureTree(tree.FirstChild());
    EXPECT_EQ(Outline(tree), "Main(Index(0(Gain=7)))");
}

TEST_F(Unrolled, AFeatureOfTwoSelectorsIsReported) {
    Mirror({"X"},
           IntegerXml("X") + IntegerXml("A", "<pSelected>X</pSelected>") + IntegerXml("B", "<pSelected>X</pSelected>"),
           SelectorRepresentation::Unrolled);
    // X is the category's only feature and counts as selected, so nothing remains for the list.
    EXPECT_EQ(Outline(tree), "");
    EXPECT_THAT(log.Take(), AllOf(HasSubstr("kq::RemoveSelectedFeatures[1]: B."),
                                  HasSubstr("seems to contain selected features only")));
}

TEST_F(Unrolled, CyclicEndlessAndUnavailableSelectorsComeToAnEnd) {
    const std::string single = "<Min>0</Min><Max>0</Max>";
    Mirror({"Top", "Off"},
           IntegerXml("Top", single + "<pSelected>A</pSelected>") +
               IntegerXml("A", single + "<pSelected>B</pSelected>") +
               IntegerXml("B", single + "<pSelected>A</pSelected>") + IntegerXml("X") +
               IntegerXml("Off", "<pIsAvailable>X</pIsAvailable><pSelected>X</pSelected>"),
           SelectorRepresentation::Unrolled);
    // B selects A, which is above it already, so the branch ends there empty. Off depends on X,
    // which is 0, and is missing.
    EXPECT_EQ(Outline(tree), "Main(Top(0(A(0(B(0()))))))");

    Mirror({"Outer"},
           IntegerXml("Outer", "<pSelected>Inner</pSelected>") + IntegerXml("Inner", "<pSelected>X</pSelected>") +
               IntegerXml("X"),
           SelectorRepresentation::Unrolled);
    // Neither selector has limits, so the branches stop at 4096 instead of following the range.
    EXPECT_EQ(Find("Inner").GetEntryCount(), 4096);
    EXPECT_EQ(Int("Outer")->GetValue(), 0);
    EXPECT_THAT(log.Take(), HasSubstr("Outer selects itself or has too many values"));
}

TEST_F(Unrolled, ChunkDataIsFoundUnderAnyCategoryNameAndFollowsEachBuffer) {
    for (const std::string category : {"ChunkDataControl", "ChunkDataStreams", "Trimmings"}) {
        Open(CategoryXml("Root", {category}) +
             CategoryXml(category, {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth"}) +
             IntegerXml("ChunkModeActive") + IntegerXml("ChunkSelector", "<pSelected>ChunkEnable</pSelected>") +
             IntegerXml("ChunkEnable") + RegisterXml("ChunkWidth", 0, "<pPort>Chunk</pPort>") +
             NodeXml("Port", "Chunk", "<ChunkID>7</ChunkID>"));
        // Only ChunkWidth reads from the chunk port; the other three features of the category are
        // left out.
        EXPECT_THAT(pAdapter->GetChunkInfoFeatures(), ElementsAre("ChunkWidth"));
        EXPECT_EQ(log.Take().find("SFNC 1.5") != std::string::npos, category == "Trimmings");
        const ComponentRef list = pAdapter->CreateChunkInfoFeatures(tree, 9);
        // No buffer is attached yet, so the feature has no value to show.
        EXPECT_EQ(Outline(tree), "ChunkData(ChunkWidth)");

        // A GigE Vision chunk is its data followed by ID and length, here all big-endian: 0x0280
        // is 640, the ID 7 is the port's ChunkID, and 4 is the length of the data.
        const uint8_t payload[] = {0, 0, 2, 0x80, 0, 0, 0, 7, 0, 0, 0, 4};
        GenApi::CChunkAdapterGEV chunks(&pAdapter->NodeMap());
        chunks.AttachBuffer(payload, sizeof(payload));
        pAdapter->UpdateUnrolledFeatureTree(list.FirstChild());
        EXPECT_EQ(Outline(tree), "ChunkData(ChunkWidth=640)");
    }
}

}  // namespace
}  // namespace kq::test
