#include "gev/Gvsp.h"

#include <limits>

namespace kq::gev {
namespace {

constexpr std::uint8_t kExtendedIdsBit = 0x80;
constexpr std::uint8_t kFormatMask = 0x0F;
constexpr std::uint16_t kResentFlag = 0x0001;
constexpr std::size_t kShortPacketIdSize = 3;

/// Leaders and trailers open with a reserved field and the payload type.
PayloadType ReadPayloadType(os::ByteReader& reader) {
    reader.Skip(sizeof(std::uint16_t));
    return PayloadType{reader.U16()};
}

}  // namespace

std::optional<StreamPacket> ParseStreamPacket(ByteView datagram) {
    os::ByteReader reader(datagram, kWireOrder);
    StreamPacket packet;
    packet.status = Status{reader.U16()};
    const std::uint16_t blockOrFlags = reader.U16();
    const std::uint8_t format = reader.U8();
    packet.format = static_cast<PacketFormat>(format & kFormatMask);
    packet.id = static_cast<std::uint32_t>(reader.Unsigned(kShortPacketIdSize));
    packet.block = blockOrFlags;
    packet.extendedIds = (format & kExtendedIdsBit) != 0;
    packet.resent = packet.status == Status::PacketResend;
    if (packet.extendedIds) {
        packet.resent |= (blockOrFlags & kResentFlag) != 0;
        packet.block = reader.U64();
        packet.id = reader.U32();
    }
    packet.payload = reader.Rest();
    return reader.Ok() ? std::optional(packet) : std::nullopt;
}

StreamHeader EncodeStreamHeader(Status status, std::uint16_t block, PacketFormat format, std::uint32_t id) {
    StreamHeader header{};
    os::ByteWriter writer(header, kWireOrder);
    writer.U16(static_cast<std::uint16_t>(status)).U16(block);
    writer.U8(static_cast<std::uint8_t>(format)).Unsigned(id, kShortPacketIdSize);
    return header;
}

std::uint64_t Leader::ImageSize(std::uint32_t lines) const {
    std::uint64_t bits = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * lines, BitsPerPixel(pixelFormat), &bits)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return bits / 8 + (bits % 8 != 0 ? 1 : 0) + std::uint64_t{paddingX} * lines;
}

Bytes Encode(const Leader& leader) {
    Bytes payload;
    os::ByteWriter writer(payload, kWireOrder);
    writer.U16(0).U16(static_cast<std::uint16_t>(leader.type)).U64(leader.timestamp);
    if (DescribesImage(leader.type)) {
        writer.U32(leader.pixelFormat).U32(leader.width).U32(leader.height);
        writer.U32(leader.offsetX).U32(leader.offsetY).U16(leader.paddingX).U16(leader.paddingY);
    }
    return payload;
}

std::optional<Leader> ParseLeader(ByteView payload) {
    os::ByteReader reader(payload, kWireOrder);
    Leader leader{.type = ReadPayloadType(reader), .timestamp = reader.U64()};
    if (DescribesImage(leader.type)) {
        leader.pixelFormat = reader.U32();
        leader.width = reader.U32();
        leader.height = reader.U32();
        leader.offsetX = reader.U32();
        leader.offsetY = reader.U32();
        leader.paddingX = reader.U16();
        leader.paddingY = reader.U16();
    }
    return reader.Ok() ? std::optional(leader) : std::nullopt;
}

Bytes Encode(const Trailer& trailer) {
    Bytes payload;
    os::ByteWriter writer(payload, kWireOrder);
    writer.U16(0).U16(static_cast<std::uint16_t>(trailer.type));
    switch (trailer.type) {
    case PayloadType::Image:
        writer.U32(trailer.height);
        break;
    case PayloadType::Chunks:
        writer.U32(trailer.chunkPayloadSize);
        break;
    case PayloadType::ExtendedChunks:
        writer.U32(trailer.chunkPayloadSize).U32(trailer.height).U32(trailer.chunkLayoutId);
        break;
    case PayloadType::ImageWithChunks:
        writer.U32(trailer.height).U32(trailer.chunkPayloadSize).U32(trailer.chunkLayoutId);
        break;
    default:
        break;
    }
    return payload;
}

Trailer ParseTrailer(ByteView payload) {
    os::ByteReader reader(payload, kWireOrder);
    const PayloadType type = ReadPayloadType(reader);
    const std::array words{reader.U32(), reader.U32(), reader.U32()};
    switch (type) {
    case PayloadType::Image:
        return {.type = type, .height = words[0]};
    case PayloadType::Chunks:
        return {.type = type, .chunkPayloadSize = words[0]};
    case PayloadType::ExtendedChunks:
        return {.type = type, .height = words[1], .chunkPayloadSize = words[0], .chunkLayoutId = words[2]};
    case PayloadType::ImageWithChunks:
        return {.type = type, .height = words[0], .chunkPayloadSize = words[1], .chunkLayoutId = words[2]};
    default:
        return {.type = type};
    }
}

std::optional<std::vector<Chunk>> ParseChunks(ByteView payload) {
    std::vector<Chunk> chunks;
    while (payload.size() >= kChunkTagSize) {
        os::ByteReader tag(payload.last(kChunkTagSize), kWireOrder);
        const std::uint32_t id = tag.U32();
        const std::size_t size = tag.U32();
        if (size > payload.size() - kChunkTagSize) {
            return std::nullopt;
        }
        payload = payload.first(payload.size() - kChunkTagSize - size);
        chunks.push_back({id, payload.size(), size});
    }
    std::reverse(chunks.begin(), chunks.end());
    return payload.empty() ? std::optional(chunks) : std::nullopt;
}

}  // namespace kq::gev
