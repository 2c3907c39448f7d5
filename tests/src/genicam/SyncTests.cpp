#include <thread>

#include "MirrorFixture.h"
#include "foundation/TransportErrors.h"
#include "support/Sandbox.h"

namespace kq::test {
namespace {

using Sync = MirrorFixture;

TEST_F(Sync, EveryKindOfValueTravelsBothWays) {
    const struct {
        std::string nodes;
        const char* initial;
        const char* written;
        uint32_t word;
    } cases[] = {
        {RegisterXml("X", 0, Tag("Representation", "IPV4Address")), "0x00000001", "0x7f000001", 0x7F000001},
        {RegisterXml("R", 0) +
             NodeXml("Converter", "X",
                     "<FormulaTo>FROM*8</FormulaTo><FormulaFrom>TO/8</FormulaFrom><pValue>R</pValue>"),
         "0.125", "2.500", 20},
        {RegisterXml("R", 0) + NodeXml("Boolean", "X", "<pValue>R</pValue><OffValue>7</OffValue>"), "1", "0", 7},
        {RegisterXml("R", 0) + NodeXml("Enumeration", "X", EntriesXml({"A", "B", "C"}) + "<pValue>R</pValue>"), "B",
         "C", 2},
        {RegisterXml("X", 0, "", "StringReg"), "", "abc", 0x61626300},
        {RegisterXml("X", 0, "", "Register"), "0x00000001", "0x01020304", 0x01020304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        port.SetWord(0, 1);
        port.writes.clear();
        Mirror({"X"}, c.nodes);
        EXPECT_EQ(Find("X").ReadAsString(), c.initial);
        EXPECT_EQ(Write("X", c.written), errNone);
        EXPECT_EQ(port.Word(0), c.word);
        EXPECT_EQ(Find("X").ReadAsString(), c.written);

        port.SetWord(0, 1);
        pAdapter->NodeMap().InvalidateNodes();
        EXPECT_EQ(Find("X").ReadAsString(), c.initial);
        EXPECT_EQ(port.writes.size(), 1U);  // a refresh never travels back
        EXPECT_THAT(log.Take(), IsEmpty());
    }
}

TEST_F(Sync, LimitsAccessAndChoicesOfDependantsFollowAWrite) {
    Mirror({"Width", "OffsetX", "Format", "Extra"},
           RegisterXml("Width", 0) + RegisterXml("OffsetReg", 4) +
               NodeXml("IntSwissKnife", "Room", "<pVariable Name='W'>Width</pVariable><Formula>100 - W</Formula>") +
               NodeXml("Integer", "OffsetX",
                       "<pIsLocked>Extra</pIsLocked><pValue>OffsetReg</pValue><pMax>Room</pMax><Inc>2</Inc>") +
               NodeXml("Integer", "Extra", "<pIsAvailable>Width</pIsAvailable><Value>0</Value><Max>1</Max>") +
               NodeXml("Enumeration", "Format",
                       EntriesXml({"Mono"}) +
                           NodeXml("EnumEntry", "RGB", "<pIsAvailable>Width</pIsAvailable><Value>1</Value>") +
                           "<Value>0</Value>"));
    EXPECT_EQ(Find("Extra").GetFlags(), 0x114U);
    EXPECT_NE(Write("Format", "RGB"), errNone);

    EXPECT_EQ(Write("Width", "40"), errNone);
    EXPECT_EQ(Write("OffsetX", "62"), errValTooLarge);
    EXPECT_EQ(Write("OffsetX", "60"), errNone);
    EXPECT_EQ(Write("Format", "RGB"), errNone);
    EXPECT_EQ(Find("Extra").GetFlags(), 0x107U);
    EXPECT_EQ(Find("Extra").ReadInt64(ValueIndex::Max), 1);

    EXPECT_EQ(Write("Extra", "1"), errNone);
    EXPECT_EQ(Write("OffsetX", "0"), errNoWriteRights);
    EXPECT_EQ(Outline(tree), "Main(Width=40,OffsetX=60,Format=RGB,Extra=1)");
}

TEST_F(Sync, ASelectorChangesWhatItsFeatureShowsButNothingIsFetchedUntilItIsRead) {
    port.SetWord(0x14, 7);
    Mirror({"Selector", "Gain"}, RegisterXml("Gain", 0x10, "<pIndex Offset='4'>Selector</pIndex>") +
                                     NodeXml("Integer", "Selector", "<Value>0</Value><pSelected>Gain</pSelected>"));
    port.reads = 0;
    Write("Selector", "1");
    EXPECT_EQ(port.reads, 0);
    Write("Gain", "0");  // what the property still holds, but not what the device does
    EXPECT_THAT(port.writes, ElementsAre(MemoryPort::Access{0x14, {0, 0, 0, 0}}));
    EXPECT_EQ(Find("Selector").Query(Attribute::SelectedFeature, {{IntCell(0)}}).handle, Find("Gain").Handle());
}

TEST_F(Sync, OnlyRealChangesAreWritten) {
    Mirror({"F", "Bytes", "Blind"}, RegisterXml("F", 0, "", "FloatReg") + RegisterXml("Bytes", 4, "", "Register") +
                                        RegisterXml("Blind", 8, "<AccessMode>WO</AccessMode>", "FloatReg"));
    Write("F", "0.0009");
    Find("Bytes").WriteBinaryString("", 0);
    EXPECT_THAT(port.writes, IsEmpty());
    Find("Bytes").WriteBinaryString("abcdef", 6);  // more than the register holds: refused, not cut
    EXPECT_THAT(port.writes, IsEmpty());
    Find("Bytes").WriteBinaryString("abcd", 4);
    Write("Blind", "-2");
    EXPECT_EQ(port.Word(4), 0x61626364U);
    EXPECT_EQ(port.Word(8), 0xC0000000U);
}

TEST_F(Sync, DeviceFailuresAreLoggedAndAWriteCanBeRepeated) {
    Mirror({"X"}, RegisterXml("X", 0, "<Cachable>NoCache</Cachable>"));
    port.beforeRead = [](int64_t) { throw ETLTimeout("silence"); };
    EXPECT_THROW(Find("X").ReadInt64(), Ekq);
    Write("X", "5");
    EXPECT_THAT(log.Take(), AllOf(HasSubstr("OnPropertyRead: Failed to update property (silence(-1011))."),
                                  HasSubstr("OnPropertyChanged: silence(-1011) while accessing element X.")));
    port.beforeRead = nullptr;
    Write("X", "5");
    EXPECT_EQ(port.Word(0), 5U);
}

TEST_F(Sync, AWriteInADerivedListLeavesTheOriginalInStep) {
    Mirror({"Max", "X"},
           NodeXml("Integer", "Max", "<Value>9</Value>") + NodeXml("Integer", "X", "<Value>0</Value><pMax>Max</pMax>"));
    root.CreateListFrom(tree, "Derived").FindComponentByName("X").WriteInt64(3);
    Write("Max", "5");
    EXPECT_EQ(Find("X").ReadInt64(ValueIndex::Max), 5);
    EXPECT_EQ(Find("X").ReadInt64(), 3);
}

std::string CommandXml(const char* name, int address, const std::string& extra = "") {
    return RegisterXml(name + std::string("Reg"), address, extra) +
           NodeXml("Command", name, Tag("pValue", name + std::string("Reg")) + "<CommandValue>1</CommandValue>");
}

TEST_F(Sync, CommandsAreAwaitedAndTheirFailuresTranslated) {
    Mirror({"Go", "Blind", "Barred"}, CommandXml("Go", 0) + CommandXml("Blind", 4, "<AccessMode>WO</AccessMode>") +
                                          CommandXml("Barred", 8, "<AccessMode>RO</AccessMode>"));
    pAdapter->SetMethodPolling(1, 3);
    const auto call = [&](const char* name) { return Find(name).Call().i32; };
    port.reads = 0;
    EXPECT_EQ(call("Blind@i"), errNone);
    EXPECT_EQ(call("Barred@i"), errNoWriteAccess);
    EXPECT_EQ(call("Go@i"), errExecutionFailed);
    EXPECT_EQ(port.reads, 4);

    port.beforeRead = [&](int64_t) { port.SetWord(0, port.reads < 7); };
    EXPECT_EQ(call("Go@i"), errNone);
    EXPECT_EQ(port.reads, 7);

    for (const auto& [failure, result] : {std::pair{-1011, errTimeout},
                                          {-1009, errInvalidParameter},
                                          {-1005, errAccessDenied},
                                          {-1010, errOperationFailed}}) {
        port.afterWrite = [code = failure](int64_t) { throw ETransportLayer("", code); };
        EXPECT_EQ(call("Go@i"), result);
    }
}

TEST_F(Sync, ARegisteredFunctionTakesTheCommandsPlace) {
    struct Owner {
        const LogMsgWriter& logger;
        const LogMsgWriter& Logger() const { return logger; }
        int Trigger() const { return 42; }
    } owner{log};
    Open(CategoryXml("Root", {"Go"}) + CommandXml("Go", 0));
    pAdapter->RegisterFunction<&Owner::Trigger>("Go", owner);
    pAdapter->CreateElement(tree, Node("Go"), {.name = "NotForMethods"});
    EXPECT_EQ(Find("Go@i").Call().i32, 42);
    EXPECT_THAT(port.writes, IsEmpty());
}

TEST_F(Sync, PollingRefreshesPropertiesAndOutlivesFailures) {
    Mirror({"X"}, RegisterXml("Max", 0, "<PollingTime>1</PollingTime>") +
                      NodeXml("Integer", "X", "<Value>0</Value><pMax>Max</pMax>"));
    port.beforeRead = [&, failures = 3](int64_t) mutable {
        if (failures-- > 0) {
            throw ETLIOError("noise");
        }
        port.SetWord(0, 50);
    };
    EXPECT_FALSE(pAdapter->EnablePollingThread(true, 1));
    EXPECT_TRUE(pAdapter->EnablePollingThread(true, 3'600'000));
    EXPECT_TRUE(Eventually([&] { return Find("X").ReadInt64(ValueIndex::Max) == 50; }));
    EXPECT_TRUE(pAdapter->EnablePollingThread(false, 0));
}

TEST_F(Sync, NoWriteIsLostToReadersAndRefreshesOnOtherThreads) {
    Mirror({"X"}, RegisterXml("X", 0));
    std::jthread other([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pAdapter->NodeMap().InvalidateNodes();
            Find("X").ReadInt64();
            std::this_thread::yield();
        }
    });
    for (int i = 1; i <= 3000; ++i) {
        Find("X").WriteInt64(i);
        ASSERT_EQ(Int("X")->GetValue(), i);
    }
}

}  // namespace
}  // namespace kq::test
