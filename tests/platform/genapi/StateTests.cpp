/*
 * Checks what the node map remembers and when it forgets: access modes, cached values, callbacks
 * and locking. A typical test reads a value so that it is cached, changes the port's memory behind
 * the map's back, and then checks which event makes the new value visible. SetWord changes memory
 * without telling the map, while a write through a node runs the afterWrite hook, which stands in
 * for side effects on the device.
 */
#include <thread>

#include "NodeMapFixture.h"

namespace kq::test {
namespace {

using State = NodeMapFixture;

TEST_F(State, AccessFollowsConditionsAndIsInherited) {
    // The condition sits on R while the test asks Outer, which takes over R's mode. A lock removes
    // write access, so a write-only register that is locked has nothing left and becomes
    // unavailable.
    const std::pair<std::string, EAccessMode> cases[] = {
        {"<pIsImplemented>No</pIsImplemented>", NI},
        {"<pIsImplemented>Yes</pIsImplemented><pIsAvailable>No</pIsAvailable>", NA},
        {"<pIsLocked>Yes</pIsLocked>", RO},
        {"<pIsLocked>No</pIsLocked>", RW},
        {"<AccessMode>WO</AccessMode><pIsLocked>Yes</pIsLocked>", NA},
        {"<ImposedAccessMode>WO</ImposedAccessMode>", WO},
        {"<pIsLocked>Outer</pIsLocked>", RW},  // locked by its own value, which is 0
    };
    for (const auto& [extra, mode] : cases) {
        Load(NodeXml("Boolean", "Yes", "<Value>true</Value>") + NodeXml("Integer", "No", "<Value>0</Value>") +
             RegisterXml("R", 0, extra) + NodeXml("Integer", "Outer", "<pValue>R</pValue>"));
        EXPECT_EQ(Mode("Outer"), mode) << extra;
    }
    port.accessMode = RO;
    // The port's own mode limits the node too, even when the write is not verified.
    EXPECT_THROW(Int("Outer")->SetValue(1, false), AccessException);
    map->Connect(nullptr);
    EXPECT_THROW(Int("Outer")->GetValue(), AccessException);
}

TEST_F(State, CachingModesDecideWhichReadsReachThePort) {
    // One write is followed by three reads of Square. The first mode keeps the written value, the
    // second forgets it and reads once, and the third reads for each evaluation. That makes 3
    // reads and not 6, because A is fetched once although the formula uses it twice.
    for (const auto& [caching, reads] : {std::pair{"WriteThrough", 0}, {"WriteAround", 1}, {"NoCache", 3}}) {
        Load(RegisterXml("R", 0, Tag("Cachable", caching)) +
             NodeXml("IntSwissKnife", "Square", "<pVariable Name='A'>R</pVariable><Formula>A * A</Formula>"));
        port.reads = 0;
        Int("R")->SetValue(3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Int("Square")->GetValue(), 9);
        }
        EXPECT_EQ(port.reads, reads) << caching;
    }
}

TEST_F(State, AWriteNotifiesEachDependantOnceWithTheLockReleased) {
    // Payload depends on WidthReg directly and also through Width, yet it must be reported once.
    // Other depends on neither and must stay silent.
    Load(NodeXml("Integer", "Locked", "<Value>0</Value>") + RegisterXml("WidthReg", 0) + RegisterXml("Other", 8) +
         NodeXml("Integer", "Width", "<pIsLocked>Locked</pIsLocked><pValue>WidthReg</pValue>") +
         RegisterXml("PayloadReg", 4) +
         NodeXml("Integer", "Payload",
                 "<pInvalidator>Width</pInvalidator><pInvalidator>WidthReg</pInvalidator><pValue>PayloadReg</pValue>"));
    port.afterWrite = [&](int64_t) { port.SetWord(4, port.Word(0) * 10); };
    // This puts 0 into the cache, so the 640 below proves that the write discarded it before the
    // callback ran.
    EXPECT_EQ(Int("Payload")->GetValue(), 0);
    Watch({"Width", "Payload", "Other"});
    int64_t seen = 0;
    const auto handle = Node("Payload")->RegisterCallback([&](INode*) { seen = Int("Payload")->GetValue(); });

    Int("Width")->SetValue(64);
    EXPECT_THAT(notified, UnorderedElementsAre("Width", "Payload"));
    EXPECT_EQ(seen, 640);

    EXPECT_TRUE(Node("Payload")->DeregisterCallback(handle));
    Int("Width")->SetValue(32);
    // Payload is now 320, but the removed callback no longer records it.
    EXPECT_EQ(seen, 640);

    Int("Locked")->SetValue(1);
    EXPECT_THROW(Int("Width")->SetValue(16), AccessException);
}

TEST_F(State, ASelectorOnTheDeviceInvalidatesWhatItSelects) {
    Load(RegisterXml("SelReg", 0) + RegisterXml("GainReg", 4) + NodeXml("Integer", "Gain", "<pValue>GainReg</pValue>") +
         NodeXml("Enumeration", "Sel",
                 EntriesXml({"Red", "Blue"}) + "<pValue>SelReg</pValue><pSelected>Gain</pSelected>"));
    // Choosing an entry changes the selected register on the device, so the cached 0 of Gain has
    // to be dropped.
    port.afterWrite = [&](int64_t) { port.SetWord(4, 77); };
    EXPECT_EQ(Int("Gain")->GetValue(), 0);
    Enum("Sel")->FromString("Blue");
    EXPECT_EQ(Int("Gain")->GetValue(), 77);
    EXPECT_THAT(Node("Sel")->GetSelectedFeatures(), ElementsAre(Value("Gain").Get()));
    EXPECT_THAT(Node("Gain")->GetSelectingFeatures(), ElementsAre(Value("Sel").Get()));
}

TEST_F(State, PollingAndInvalidationRefreshCachedValues) {
    Load(RegisterXml("Heat", 0, "<PollingTime>500</PollingTime>") + RegisterXml("Still", 4));
    Watch({"Heat", "Still"});
    EXPECT_EQ(Int("Heat")->GetValue() + Int("Still")->GetValue(), 0);
    port.SetWord(0, 40);
    port.SetWord(4, 2);
    // Elapsed times add up: 300 is short of the polling time of 500, and the next 200 reach it.
    map->Poll(300);
    EXPECT_EQ(Int("Heat")->GetValue(), 0);
    map->Poll(200);
    EXPECT_THAT(notified, ElementsAre("Heat"));
    // Still has no polling time, so its cached 0 hides the 2 in memory until InvalidateNodes.
    EXPECT_EQ(Int("Heat")->GetValue() + Int("Still")->GetValue(), 40);
    map->InvalidateNodes();
    EXPECT_THAT(notified, ElementsAre("Heat", "Heat", "Still"));
    EXPECT_EQ(Int("Still")->GetValue(), 2);
}

TEST_F(State, ACommandIsDoneWhenTheDeviceClearsItAndOnlyThenAreItsEffectsKnown) {
    Load(RegisterXml("R", 0) + NodeXml("Command", "Load", "<pValue>R</pValue><CommandValue>3</CommandValue>") +
         RegisterXml("Gain", 4, "<pInvalidator>Load</pInvalidator>"));
    const CCommandPtr load = Node("Load");
    Watch({"Load"});
    load->Execute();
    EXPECT_EQ(port.Word(0), 3U);
    EXPECT_FALSE(load->IsDone());
    // Reading Gain before the command is done must not fix the old value.
    EXPECT_EQ(Int("Gain")->GetValue(), 0);
    port.SetWord(0, 0);
    port.SetWord(4, 9);
    // Finding the register cleared completes the command: this call notifies and invalidates Gain,
    // which Execute did not do.
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(Int("Gain")->GetValue(), 9);
    EXPECT_THAT(notified, ElementsAre("Load"));
}

TEST_F(State, PortExceptionsPassThroughAndLeaveNothingCached) {
    struct Unplugged {};
    Load(RegisterXml("R", 0));
    Int("R")->SetValue(1);
    // The hook runs after the memory has changed, so the device holds 2 although the write failed.
    // A cached 1 or a lost exception would hide that.
    port.afterWrite = [](int64_t) { throw Unplugged{}; };
    EXPECT_THROW(Int("R")->SetValue(2), Unplugged);
    EXPECT_EQ(Int("R")->GetValue(), 2);
}

TEST_F(State, ThreadsWritingFieldsOfOneWordLoseNothing) {
    // Bit 0 is the highest, so A is the upper half of the word and B the lower. Setting a field
    // reads the word, changes it and writes it back; if two threads interleaved there, one would
    // restore the other's old field.
    Load(RegisterXml("A", 0, "<LSB>15</LSB><MSB>0</MSB>", "MaskedIntReg") +
         RegisterXml("B", 0, "<LSB>31</LSB><MSB>16</MSB>", "MaskedIntReg"));
    const auto count = [&](const char* name) {
        for (int i = 0; i < 2000; ++i) {
            // Adding and removing callbacks all the time also tests that list against
            // notifications from the other thread.
            const auto handle = Node(name)->RegisterCallback([](INode* pNode) { CIntegerPtr(pNode)->GetValue(); });
            Int(name)->SetValue(Int(name)->GetValue() + 1);
            Node(name)->DeregisterCallback(handle);
        }
    };
    std::thread other(count, "A");
    count("B");
    other.join();
    EXPECT_EQ(port.Word(0), 2000U << 16 | 2000U);
}

}  // namespace
}  // namespace kq::test
