/*
 * Feeds hand-built chunk buffers, event messages and a simulated file device to the adapters and
 * checks the outcome through the node map's features. Chunk and event bytes go straight to an
 * adapter, which matches them to port nodes by ID. The file tests run the other way: the stream
 * writes registers, and a hook on the port plays the device. Register addresses in the XML and
 * offsets in the byte arrays must therefore stay in step.
 */
#include <numeric>

#include "NodeMapFixture.h"
#include "genapi/ChunkAdapterGEV.h"
#include "genapi/DeviceFileStream.h"
#include "genapi/EventAdapterGEV.h"

namespace kq::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Chunks : public NodeMapFixture {
protected:
    void SetUp() override {
        Load(NodeXml("Port", "Image", "<ChunkID>1</ChunkID>") + NodeXml("Port", "Info", "<ChunkID>a5A5</ChunkID>") +
             RegisterXml("LastPixels", -4, "<pPort>Image</pPort>") + RegisterXml("Stamp", 0, "<pPort>Info</pPort>") +
             RegisterXml("Beyond", 2, "<pPort>Info</pPort>"));
    }

    // Each chunk is its data followed by an eight-byte trailer, a big-endian ID and then the data
    // length. Chunk 1 holds the bytes 1 to 8, chunk 0xA5A5 holds 0x00000102.
    const Bytes both = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 1, 2, 0, 0, 0xA5, 0xA5, 0, 0, 0, 4};
};

TEST_F(Chunks, FeaturesReadFromTheAttachedBuffer) {
    CChunkAdapterGEV adapter(&*map, 4);
    EXPECT_EQ(Mode("Stamp"), NA);
    Watch({"Stamp"});
    adapter.AttachBuffer(both.data(), std::ssize(both));
    EXPECT_THAT(notified, ElementsAre("Stamp"));
    EXPECT_EQ(Int("Stamp")->GetValue(), 0x102);
    // Address -4 counts from the end of the chunk, so the last four of its eight bytes are read.
    EXPECT_EQ(Int("LastPixels")->GetValue(), 0x05060708);
    // Four bytes from offset 2 would end at 6, past the chunk's four.
    EXPECT_THROW(Int("Beyond")->GetValue(), RuntimeException);

    adapter.DetachBuffer();
    // The 4 given to the adapter limits what outlives the buffer: the four-byte chunk stays
    // readable, the eight-byte one does not.
    EXPECT_EQ(Int("Stamp")->GetValue(), 0x102);
    EXPECT_EQ(Mode("LastPixels"), NA);

    // Sixteen bytes cover just the first chunk and its trailer, so the kept copy of the other
    // chunk must go too.
    adapter.AttachBuffer(both.data(), 16);
    EXPECT_EQ(Mode("Stamp"), NA);
    EXPECT_EQ(port.reads, 0);
}

TEST_F(Chunks, ABrokenTrailerAttachesNothing) {
    CChunkAdapterGEV adapter(&*map);
    for (const int skipped : {4, 12}) {  // the first chunk lacks data; it lacks half its trailer
        EXPECT_THROW(adapter.AttachBuffer(both.data() + skipped, std::ssize(both) - skipped), RuntimeException);
        // Stamp's own chunk is whole in both cases, but it must not be attached before the rest
        // has proved sound.
        EXPECT_EQ(Mode("Stamp"), NA);
    }
}

using Events = NodeMapFixture;

// Bytes 2 and 3 form the ID, 0x9000 + id. The last byte is the low end of the register at 12 in an
// event of 16 bytes, and of the one at 20 in an event of 24.
Bytes Event(uint8_t id, uint8_t stamp, size_t size = 16) {
    Bytes event(size);
    event[2] = 0x90;
    event[3] = id;
    event.back() = stamp;
    return event;
}

Bytes Message(uint8_t command, const std::vector<Bytes>& events, uint8_t flags = 0) {
    Bytes message = {0x42, flags, 0, command, 0, 0, 0, 1};
    for (const Bytes& event : events) {
        std::ranges::copy(event, std::back_inserter(message));
    }
    // The length after the eight-byte header goes into one byte, so the events together must stay
    // below 256 bytes.
    message[5] = static_cast<uint8_t>(message.size() - 8);
    return message;
}

TEST_F(Events, EachEventReachesTheFeaturesOfItsId) {
    Load(NodeXml("Port", "End", "<EventID>9001</EventID>") + RegisterXml("Stamp", 12, "<pPort>End</pPort>") +
         RegisterXml("Data", 20, "<pPort>End</pPort>"));
    std::vector<int64_t> stamps;
    Node("Stamp")->RegisterCallback([&](INode*) { stamps.push_back(Int("Stamp")->GetValue()); });
    CEventAdapterGEV adapter(&*map);
    const auto deliver = [&](const Bytes& message) { adapter.DeliverMessage(message.data(), message.size()); };

    deliver(Message(0xC0, {Event(1, 10), Event(2, 20), Event(1, 30)}));
    EXPECT_THAT(stamps, ElementsAre(10, 30));
    deliver(Message(0xC2, {Event(1, 44, 24)}));
    EXPECT_EQ(Int("Data")->GetValue(), 44);
    // Flag 0x10 makes events 24 bytes long; in steps of 16 the second one's ID would be missed.
    deliver(Message(0xC0, {Event(2, 0, 24), Event(1, 55, 24)}, 0x10));
    EXPECT_EQ(Int("Data")->GetValue(), 55);

    Bytes cut = Message(0xC0, {Event(1, 1)});
    cut.pop_back();
    // In turn: no full header, one byte less than announced, no event, an event that is too short,
    // another command.
    for (const Bytes& bad :
         {Bytes{0x42, 0}, cut, Message(0xC0, {}), Message(0xC2, {Event(1, 1, 8)}), Message(0x80, {Event(1, 1)})}) {
        EXPECT_THROW(deliver(bad), RuntimeException);
    }
    // 10 and 30, then a zero from each of the two 24-byte events for this ID; the bad messages add
    // nothing.
    EXPECT_EQ(stamps.size(), 4U);
}

/// A device with one file and a buffer of 16 bytes, of which it takes at most `appetite` at a time.
class DeviceFile : public NodeMapFixture {
protected:
    enum Register { Operation = 0, Execute = 4, Offset = 8, Length = 12, Status = 16, Result = 20, Buffer = 32 };

    void SetUp() override {
        Load(NodeXml("Enumeration", "FileSelector", EntriesXml({"Firmware"}) + "<Value>0</Value>") +
             NodeXml("Enumeration", "FileOpenMode", EntriesXml({"Read", "Write"}) + "<Value>0</Value>") +
             NodeXml("Enumeration", "FileOperationSelector",
                     EntriesXml({"Open", "Write", "Close"}) + "<pValue>Op</pValue>") +
             NodeXml("Enumeration", "FileOperationStatus", EntriesXml({"Success", "Failure"}) + "<pValue>St</pValue>") +
             NodeXml("Command", "FileOperationExecute", "<pValue>Go</pValue><CommandValue>1</CommandValue>") +
             RegisterXml("Op", Operation) + RegisterXml("Go", Execute) + RegisterXml("St", Status) +
             RegisterXml("FileAccessOffset", Offset) + RegisterXml("FileAccessLength", Length) +
             RegisterXml("FileOperationResult", Result) +
             RegisterXml("FileAccessBuffer", Buffer, "<Length>16</Length>", "Register"));
        port.afterWrite = [this](int64_t address) {
            if (address != Execute) {
                return;
            }
            operations += "OWC"[port.Word(Operation)];
            if (operations.back() == 'W') {
                const uint32_t taken = std::min(port.Word(Length), appetite);
                // Cutting the file at the offset lets a block that is sent again replace its first
                // copy.
                file.resize(port.Word(Offset));
                std::copy_n(port.At(Buffer, 16), taken, std::back_inserter(file));
                port.SetWord(Result, taken);
            }
            port.SetWord(Execute, 0);
        };
    }

    // Two less than the buffer holds, so a stream that ignores the reported result would lose
    // bytes.
    uint32_t appetite = 14;
    std::string operations;
    Bytes file;
};

TEST_F(DeviceFile, IsWrittenInBlocksOfTheSizeThatTheDeviceTakes) {
    Bytes data(37);
    std::iota(data.begin(), data.end(), 1);
    {
        ODevFileStream stream(*map);
        ASSERT_TRUE(stream.Open("Firmware"));
        EXPECT_TRUE(stream.Write(data));
    }
    EXPECT_EQ(file, data);
    // The blocks are 14, 14 and 9 bytes long, and the stream's destructor does the closing.
    EXPECT_EQ(operations, "OWWWC");
    EXPECT_EQ(Enum("FileOpenMode")->ToString(), "Write");
}

TEST_F(DeviceFile, RefusalsAreReported) {
    ODevFileStream stream(*map);
    EXPECT_FALSE(stream.Open("Diary"));
    ASSERT_TRUE(stream.Open("Firmware"));
    appetite = 0;
    // A device that takes nothing must end the write, not cause endless retries.
    EXPECT_FALSE(stream.Write(Bytes(5)));
    port.SetWord(Status, 1);
    EXPECT_FALSE(stream.Close());
}

}  // namespace
}  // namespace kq::test
