#pragma once

// The packets of GVSP, the GigE Vision streaming protocol. A block travels as a leader (packet 0), its data in packets
// of equal size but for the last, and a trailer.

#include <array>

#include "gev/Gvcp.h"

namespace kq::gev {

/// A stream channel's packet size counts the IP, UDP and GVSP headers.
constexpr std::size_t kIpAndUdpHeaderSize = 28;
constexpr std::size_t kStreamHeaderSize = 8;
constexpr std::size_t kPacketOverhead = kIpAndUdpHeaderSize + kStreamHeaderSize;
/// What 64-bit block ids add to the header.
constexpr std::size_t kExtendedIdsSize = 12;
constexpr std::uint32_t kPacketIdMask = 0xFFFFFF;

enum class PacketFormat : std::uint8_t { Leader = 1, Trailer = 2, Data = 3 };

enum class PayloadType : std::uint16_t {
    Unknown = 0,
    Image = 1,
    RawData = 2,
    File = 3,
    Chunks = 4,
    ExtendedChunks = 5,        ///< chunks, of which the first is the image that the leader describes
    ImageWithChunks = 0x4001,  ///< the same, as version 2 of the protocol writes it
};

constexpr bool DescribesImage(PayloadType type) {
    return type == PayloadType::Image || type == PayloadType::ExtendedChunks || type == PayloadType::ImageWithChunks;
}

constexpr bool HoldsChunks(PayloadType type) {
    return type == PayloadType::Chunks || type == PayloadType::ExtendedChunks || type == PayloadType::ImageWithChunks;
}

constexpr unsigned BitsPerPixel(std::uint32_t pixelFormat) {
    return pixelFormat >> 16 & 0xFF;
}

struct StreamPacket {
    Status status = Status::Success;
    std::uint64_t block = 0;
    PacketFormat format{};
    std::uint32_t id = 0;
    bool extendedIds = false;
    bool resent = false;  ///< not every device marks what it sends again
    ByteView payload;
};
std::optional<StreamPacket> ParseStreamPacket(ByteView datagram);

using StreamHeader = std::array<std::uint8_t, kStreamHeaderSize>;
StreamHeader EncodeStreamHeader(Status status, std::uint16_t block, PacketFormat format, std::uint32_t id);

struct Leader {
    PayloadType type = PayloadType::Unknown;
    std::uint64_t timestamp = 0;
    std::uint32_t pixelFormat = 0;  ///< this and what follows: only where DescribesImage()
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t offsetX = 0;
    std::uint32_t offsetY = 0;
    std::uint16_t paddingX = 0;
    std::uint16_t paddingY = 0;

    /// The least number of bytes that `lines` lines of this image take; saturates.
    std::uint64_t ImageSize(std::uint32_t lines) const;
};
Bytes Encode(const Leader& leader);
std::optional<Leader> ParseLeader(ByteView payload);

/// A field that the payload type lacks, or that the device left out, is 0.
struct Trailer {
    PayloadType type = PayloadType::Unknown;
    std::uint32_t height = 0;  ///< the lines really sent
    std::uint32_t chunkPayloadSize = 0;
    std::uint32_t chunkLayoutId = 0;
};
Bytes Encode(const Trailer& trailer);
Trailer ParseTrailer(ByteView payload);

struct Chunk {
    std::uint32_t id = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};
/// Each chunk is followed by its id and size.
constexpr std::size_t kChunkTagSize = 8;
/// The chunks of a payload, first to last.
std::optional<std::vector<Chunk>> ParseChunks(ByteView payload);

}  // namespace kq::gev
