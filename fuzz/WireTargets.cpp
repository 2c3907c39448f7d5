// What arrives in packets.

#include "Target.h"
#include "genapi/ChunkAdapterGEV.h"
#include "genapi/EventAdapterGEV.h"
#include "genapi/GenApi.h"
#include "producer/stream/FrameAssembler.h"
#include "support/MemoryPort.h"

namespace kq::fuzz {
namespace {

using namespace gev;

/// The input is a series of steps: a pause in milliseconds, a length, and a packet of that length.
void StreamPackets(ByteView input) {
    // This is larger than the 48-byte image of the seeds, but small enough for mutated input to
    // ask for more than a buffer holds.
    constexpr size_t kBufferSize = 256;
    producer::BufferPool pool(std::make_shared<producer::EventQueue>(GenICam::Client::EVENT_NEW_BUFFER));
    std::vector<Bytes> memory(3, Bytes(kBufferSize));
    std::vector<producer::Handle> buffers;
    for (Bytes& block : memory) {
        buffers.push_back(pool.Announce({.memory = block}));
        pool.Queue(pool.Find(buffers.back()), os::kNoDeadline);
    }
    // The callback gets ranges of packet ids; a range may hold a single id, but must not be
    // reversed.
    producer::FrameAssembler assembler(pool,
                                       [](const auto&, uint32_t first, uint32_t last) { Require(first <= last); });
    // A full data packet thus carries 32 bytes, so the 48-byte seed image needs two of them.
    assembler.SetPacketSize(kPacketOverhead + 32);
    assembler.Start(GenICam::Client::GENTL_INFINITE);

    // Time is simulated: it advances by the pauses in the input alone, so a run is repeatable and
    // reaches timeouts without sleeping here. One byte each limits a pause to 255 ms and a packet
    // to 255 bytes.
    os::Deadline now;
    for (os::ByteReader reader(input, kWireOrder); reader.Remaining() != 0;) {
        now += std::chrono::milliseconds(reader.U8());
        const ByteView packet = reader.Bytes(reader.U8());
        assembler.OnDatagram(Bytes(packet.begin(), packet.end()), now);  // a copy, so that reading past it shows
        assembler.Tend(now);
    }
    // Whatever the packets were, no buffer may claim more than its 256 bytes, and one marked
    // neither incomplete nor corrupt must hold its whole image. For an 8 by 6 image with one byte
    // per pixel, that means at least 48 filled bytes.
    for (const producer::Handle buffer : buffers) {
        const producer::Delivery& delivery = pool.Find(buffer).delivery;
        Require(delivery.filled <= kBufferSize);
        Require(delivery.incomplete || delivery.corrupt ||
                delivery.leader.ImageSize(delivery.deliveredHeight) <= delivery.filled);
    }
}

// One seed holds three complete blocks, one per payload type, each with packet ids 0 to 3. The
// data packets carry 32 + 16 = 48 bytes, which matches 8 * 6 pixels and the trailer's chunk size.
// The type's value doubles as the block id, which keeps the blocks apart.
std::vector<std::string> StreamSeeds() {
    Bytes steps;
    const auto add = [&](uint16_t block, PacketFormat format, uint32_t id, const Bytes& payload) {
        os::ByteWriter(steps, kWireOrder)
            .U8(1)
            .U8(static_cast<uint8_t>(kStreamHeaderSize + payload.size()))
            .Bytes(EncodeStreamHeader(Status::Success, block, format, id))
            .Bytes(payload);
    };
    constexpr uint32_t kMono8 = 0x01080001;
    for (const PayloadType type : {PayloadType::Image, PayloadType::Chunks, PayloadType::ExtendedChunks}) {
        const auto block = static_cast<uint16_t>(type);
        add(block, PacketFormat::Leader, 0,
            Encode(Leader{.type = type, .pixelFormat = kMono8, .width = 8, .height = 6}));
        add(block, PacketFormat::Data, 1, Bytes(32));
        add(block, PacketFormat::Data, 2, Bytes(16));
        add(block, PacketFormat::Trailer, 3, Encode(Trailer{.type = type, .height = 6, .chunkPayloadSize = 48}));
    }
    return {Text(steps)};
}

/// A number that lies in a chunk, and another that lies in an event.
GenApi::INodeMap& PayloadFeatures() {
    // The map is loaded on the first call and kept for later runs. Being static, it also outlives
    // the adapters, which the runs create as locals.
    static GenApi::CNodeMapRef map;
    if (map->GetNode("InChunk") == nullptr) {
        const std::string field = "<Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode>";
        map->LoadXMLFromString(test::Description(test::NodeXml("Port", "Chunk", "<ChunkID>1</ChunkID>") +
                                                 test::NodeXml("Port", "Event", "<EventID>9001</EventID>") +
                                                 test::NodeXml("IntReg", "InChunk", field + "<pPort>Chunk</pPort>") +
                                                 test::NodeXml("IntReg", "InEvent", field + "<pPort>Event</pPort>")));
    }
    return *map;
}

// A GenericException counts as a refusal and ends the run quietly; other exceptions leave the
// function. The parsers' results matter little here, since the aim is to run them over the input.
void ControlPackets(ByteView input) try {
    if (const auto acknowledge = ParseAcknowledge(input)) {
        ParseIdentity(acknowledge->payload);
    }
    ParseEvent(input);
    GenApi::CEventAdapterGEV events(&PayloadFeatures());
    events.DeliverMessage(input.data(), input.size());
    GenApi::CIntegerPtr(PayloadFeatures().GetNode("InEvent"))->GetValue();
} catch (const GenICam::GenericException&) {
}

std::vector<std::string> ControlSeeds() {
    const Bytes identity(kIdentitySize, 'x');
    return {Text(Encode(Acknowledge{.answers = Opcode::Discovery, .id = 1, .payload = identity})),
            Text(Encode(DeviceEvent{.id = 0x9001}, 1)), Text(Encode(DeviceEvent{.id = 0x9001, .data = Bytes(8)}, 1))};
}

// With a cache limit of 16, the 12-byte seed chunk is copied, while a longer chunk of id 1 is read
// in place. The value is read while the adapter still exists, because its destructor detaches
// borrowed data.
void ChunkData(ByteView input) try {
    ParseChunks(input);
    GenApi::CChunkAdapterGEV chunks(&PayloadFeatures(), 16);
    chunks.AttachBuffer(input.data(), std::ssize(input));
    GenApi::CIntegerPtr(PayloadFeatures().GetNode("InChunk"))->GetValue();
} catch (const GenICam::GenericException&) {
}

std::vector<std::string> ChunkSeeds() {
    Bytes payload;
    // The 60 bytes are 32 of data, id 2, length 32, then 12 of data, id 1, length 12. InChunk
    // reads bytes 8 to 11, the last four of the second chunk.
    os::ByteWriter(payload, kWireOrder).Zeros(32).U32(2).U32(32).Zeros(12).U32(1).U32(12);
    return {Text(payload)};
}

}  // namespace

std::vector<Target> WireTargets() {
    return {{"gvsp", StreamPackets, StreamSeeds},
            {"gvcp", ControlPackets, ControlSeeds},
            {"chunks", ChunkData, ChunkSeeds}};
}

}  // namespace kq::fuzz
