// What a stream tells about itself and its buffers.

#include "producer/stream/Stream.h"

namespace kq::producer {
namespace {

// Each row ties a feature's name to a member of StreamCounters through a pointer to that member,
// so Features() can publish all the counters with one loop and one kind of lambda. A further
// counter needs only a row here, provided that the member is a std::uint64_t, the type the pointer
// demands.
constexpr struct {
    const char* name;
    std::uint64_t StreamCounters::*value;
    const char* toolTip;
} kCounterFeatures[] = {
    {"StreamStartedFrameCount", &StreamCounters::framesStarted, "Frames that began to fill a buffer."},
    {"StreamDeliveredFrameCount", &StreamCounters::framesDelivered, "Frames that were delivered, complete or not."},
    {"StreamIncompleteFrameCount", &StreamCounters::framesIncomplete, "Frames that were delivered incomplete."},
    {"StreamLostFrameCount", &StreamCounters::underruns, "Frames that were dropped because no buffer was queued."},
    {"StreamReceivedPacketCount", &StreamCounters::packetsReceived, "Packets that came from the camera."},
    {"StreamMissingPacketCount", &StreamCounters::packetsMissing, "Packets that the delivered frames lacked."},
    {"StreamRecoveredPacketCount", &StreamCounters::packetsRecovered, "Packets that came after they were asked for."},
    {"StreamDuplicatePacketCount", &StreamCounters::packetsDuplicated, "Packets that came twice."},
    {"StreamDiscardedPacketCount", &StreamCounters::packetsDiscarded, "Packets that belonged to no frame."},
    {"StreamResendRequestCount", &StreamCounters::resendRequests, "Requests to send packets again."},
};

// Translates the protocol's payload type into GenTL's. The three types with a case of their own
// are settled before chunks are considered, so only the remaining types are asked whether they
// hold chunks.
PAYLOADTYPE_INFO_ID PayloadTypeOf(gev::PayloadType type) {
    switch (type) {
    case gev::PayloadType::Image:
        return PAYLOAD_TYPE_IMAGE;
    case gev::PayloadType::RawData:
        return PAYLOAD_TYPE_RAW_DATA;
    case gev::PayloadType::File:
        return PAYLOAD_TYPE_FILE;
    default:
        return gev::HoldsChunks(type) ? PAYLOAD_TYPE_CHUNK_DATA : PAYLOAD_TYPE_UNKNOWN;
    }
}

/// The camera's time stamp in nanoseconds, as far as its clock is known.
Info Nanoseconds(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
    constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
    // A frequency of 0 stands for an unknown clock. It has to be refused before the division
    // below, which would otherwise divide by zero.
    if (ticksPerSecond == 0) {
        throw Error(GC_ERR_NOT_AVAILABLE, "the camera does not tell the frequency of its clock");
    }
    // Multiplying first keeps the precision: at 125,000,000 ticks per second one tick becomes
    // 1,000,000,000 / 125,000,000 = 8 ns, where dividing first would give 0. The product needs 128
    // bits, because in 64 it would overflow beyond about 18.4 billion ticks, which that clock
    // reaches in under two and a half minutes. What is left of a nanosecond is cut off.
    return Info::UInt64(
        static_cast<std::uint64_t>(static_cast<unsigned __int128>(ticks) * kNanosecondsPerSecond / ticksPerSecond));
}

// Gathers what GetBufferInfo otherwise answers one command at a time, so that a consumer gets it
// all from one hold of m_lock, which the caller must have taken. The designated initializers have
// to follow the order in which BufferPODInfo declares its members. The height here is the
// delivered one, whereas BUFFER_INFO_HEIGHT answers the leader's.
Info FullRecord(const Buffer& buffer) {
    const Delivery& delivery = buffer.delivery;
    const gev::Leader& leader = delivery.leader;
    const BufferPODInfo record{.incomplete = delivery.incomplete,
                               .size = delivery.filled,
                               .aborted = delivery.aborted,
                               .timedOut = delivery.timedOut,
                               .frameId = delivery.block,
                               .packetsMissing = delivery.packetsMissing,
                               .packetsRecovered = delivery.packetsRecovered,
                               .retransmitsIssued = delivery.resendRequests,
                               .bytesPerPacket = delivery.bytesPerPacket,
                               .pixelFormat = leader.pixelFormat,
                               .timestamp = leader.timestamp,
                               .payloadType = static_cast<std::uint64_t>(PayloadTypeOf(leader.type)),
                               .offsetX = leader.offsetX,
                               .offsetY = leader.offsetY,
                               .width = leader.width,
                               .height = delivery.deliveredHeight,
                               .paddingX = leader.paddingX,
                               .paddingY = leader.paddingY,
                               .userPointer = buffer.userPointer,
                               .base = buffer.memory.data(),
                               .corrupt = delivery.corrupt};
    // The record goes out as plain bytes, so the order, types and padding of its members are part
    // of what the consumer sees.
    return Info::Raw(&record, sizeof(record));
}

// GetPartCount and the index check in GetPartInfo both rely on this, so the count that is told and
// the indices that are accepted cannot drift apart.
std::uint32_t PartCountOf(const Delivery& delivery) {
    return gev::DescribesImage(delivery.leader.type) ? 1 : 0;
}

}  // namespace

// The constructor offers these features. They hold lambdas rather than values, so each reading
// asks the stream anew; since the lambdas capture `this`, they must not be called once the stream
// is gone.
std::vector<FeatureCategory> Stream::Features() {
    FeatureCategory statistics{"StreamStatistics"};
    for (const auto& counter : kCounterFeatures) {
        // The member pointer is copied into the lambda, and the counter itself is fetched at the
        // time of the call. The receiver thread changes the counters under m_lock, hence the lock
        // here; as that mutex is not recursive, nobody may read these features while holding it.
        const auto read = [this, value = counter.value] {
            const std::lock_guard lock(m_lock);
            return m_assembler.Counters().*value;
        };
        statistics.features.push_back({.name = counter.name, .toolTip = counter.toolTip, .number = read});
    }
    // This one does without m_lock, which does not guard the id.
    const Feature id{.name = "StreamID", .toolTip = "The id of the stream.", .text = [this] { return Id(); }};
    return {{"StreamInformation", {id}}, statistics};
}

// The lock is held over the whole switch, so an answer that combines the pool and the assembler
// describes a single moment. Two successive calls may still see different ones, as the receiver
// can run in between.
Info Stream::GetInfo(STREAM_INFO_CMD command) {
    const std::lock_guard lock(m_lock);
    const StreamCounters& counters = m_assembler.Counters();
    // clang-format off
    switch (command) {
    case STREAM_INFO_ID:                  return Info::Text(Id());
    case STREAM_INFO_TLTYPE:              return Info::Text(TLTypeGEVName);
    case STREAM_INFO_NUM_STARTED:         return Info::UInt64(counters.framesStarted);
    // This is another counter than the one behind StreamDeliveredFrameCount, so the two numbers
    // may differ.
    case STREAM_INFO_NUM_DELIVERED:       return Info::UInt64(counters.framesDeliveredSinceStart);
    case STREAM_INFO_NUM_UNDERRUN:        return Info::UInt64(counters.underruns);
    case STREAM_INFO_NUM_ANNOUNCED:       return Info::Size(m_pool.AnnouncedCount());
    case STREAM_INFO_NUM_QUEUED:          return Info::Size(m_pool.WaitingCount());
    // Counts the buffers that are being filled as well: with 3 waiting and 2 filling this answers
    // 5, while STREAM_INFO_NUM_QUEUED answers 3.
    case STREAM_INFO_NUM_PENDING:         return Info::UInt64(m_pool.WaitingCount() + m_assembler.FillingCount());
    case STREAM_INFO_NUM_AWAIT_DELIVERY:  return Info::Size(m_pool.Output().Size());
    case STREAM_INFO_IS_GRABBING:         return Info::Bool(m_assembler.IsGrabbing());
    // Only the camera's description knows the size of the frames to come; the stream knows that of the last.
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return Info::Bool(false);
    case STREAM_INFO_PAYLOAD_SIZE:        return Info::Size(m_assembler.LastPayloadSize());
    case STREAM_INFO_NUM_CHUNKS_MAX:      throw Error(GC_ERR_NOT_AVAILABLE, "the camera does not tell it in advance");
    // Both questions have the same answer: a single buffer is enough, and its memory may begin at
    // any address.
    case STREAM_INFO_NUM_ANNOUNCE_MIN:
    case STREAM_INFO_BUF_ALIGNMENT:       return Info::Size(1);
    default:                              ThrowUnknownCommand(command);
    }
    // clang-format on
}

// Most answers come from the buffer's delivery and the leader kept in it. The lock keeps the
// receiver from changing them midway, but it ends with the call, so a pointer that is handed out
// is used without it.
Info Stream::GetBufferInfo(Handle handle, BUFFER_INFO_CMD command) {
    const std::lock_guard lock(m_lock);
    const Buffer& buffer = m_pool.Find(handle);
    const Delivery& delivery = buffer.delivery;
    const gev::Leader& leader = delivery.leader;
    const bool holdsChunks = gev::HoldsChunks(leader.type);
    // clang-format off
    switch (command) {
    case BUFFER_INFO_FULL:                       return FullRecord(buffer);
    case BUFFER_INFO_BASE:                       return Info::Pointer(buffer.memory.data());
    case BUFFER_INFO_SIZE:                       return Info::Size(buffer.memory.size());
    case BUFFER_INFO_USER_PTR:                   return Info::Pointer(buffer.userPointer);
    case BUFFER_INFO_TLTYPE:                     return Info::Text(TLTypeGEVName);
    case BUFFER_INFO_IS_QUEUED:                  return Info::Bool(m_pool.IsQueued(buffer));
    case BUFFER_INFO_IS_ACQUIRING:               return Info::Bool(buffer.state == Buffer::State::Filling);
    case BUFFER_INFO_NEW_DATA:                   return Info::Bool(delivery.filled > 0);
    case BUFFER_INFO_IS_INCOMPLETE:              return Info::Bool(delivery.incomplete);
    case BUFFER_INFO_IS_CORRUPT:                 return Info::Bool(delivery.corrupt);
    case BUFFER_INFO_SIZE_FILLED:                return Info::Size(delivery.filled);
    case BUFFER_INFO_FRAMEID:                    return Info::UInt64(delivery.block);
    case BUFFER_INFO_TIMESTAMP:                  return Info::UInt64(leader.timestamp);
    case BUFFER_INFO_PAYLOADTYPE:                return Info::Size(PayloadTypeOf(leader.type));
    case BUFFER_INFO_IMAGEPRESENT:               return Info::Bool(gev::DescribesImage(leader.type));
    // The image begins at the buffer's first byte, which is why BUFFER_PART_INFO_BASE can answer
    // the buffer's own base.
    case BUFFER_INFO_IMAGEOFFSET:                return Info::Size(0);
    case BUFFER_INFO_PIXELFORMAT:                return Info::UInt64(leader.pixelFormat);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:      return Info::UInt64(PIXELFORMAT_NAMESPACE_GEV);
    case BUFFER_INFO_WIDTH:                      return Info::Size(leader.width);
    // The height that the leader announced; the next command tells how much of it was delivered.
    case BUFFER_INFO_HEIGHT:                     return Info::Size(leader.height);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:      return Info::Size(delivery.deliveredHeight);
    case BUFFER_INFO_XOFFSET:                    return Info::Size(leader.offsetX);
    case BUFFER_INFO_YOFFSET:                    return Info::Size(leader.offsetY);
    case BUFFER_INFO_XPADDING:                   return Info::Size(leader.paddingX);
    case BUFFER_INFO_YPADDING:                   return Info::Size(leader.paddingY);
    // For a payload with chunks this is everything that was filled, the image included;
    // GetPartInfo is where the image is told apart.
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: return Info::Size(holdsChunks ? delivery.filled : 0);
    case BUFFER_INFO_CHUNKLAYOUTID:              return Info::UInt64(delivery.chunkLayoutId);
    case BUFFER_INFO_CONTAINS_CHUNKDATA:         return Info::Bool(holdsChunks);
    case BUFFER_INFO_DATA_SIZE:                  return Info::Size(delivery.sent);
    // Compares what was sent with the room there was: 1,200,000 bytes sent to a buffer of
    // 1,000,000 answer true, an exact fit answers false.
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:    return Info::Bool(delivery.sent > buffer.memory.size());
    // Fails when the clock's frequency is unknown, while BUFFER_INFO_TIMESTAMP still answers in
    // ticks.
    case BUFFER_INFO_TIMESTAMP_NS:               return Nanoseconds(leader.timestamp, m_ticksPerSecond);
    // Multi-byte pixels travel with their least significant byte first.
    case BUFFER_INFO_PIXEL_ENDIANNESS:
        return Info::Int32(gev::DescribesImage(leader.type) ? PIXELENDIANNESS_LITTLE : PIXELENDIANNESS_UNKNOWN);
    case BUFFER_INFO_FILENAME:
        if (leader.type != gev::PayloadType::File) {
            throw Error(GC_ERR_NOT_AVAILABLE, "the buffer holds no file");
        }
        // A file's name is not offered either. This call must not return, or control would run on
        // into the next case and answer with a packet count.
        ThrowUnknownCommand(command);
    case BUFFER_INFO_NUM_PACKETS_MISSING:        return Info::UInt64(delivery.packetsMissing);
    case BUFFER_INFO_NUM_PACKETS_RECOVERED:      return Info::UInt64(delivery.packetsRecovered);
    case BUFFER_INFO_NUM_RETRANSMITS_ISSUED:     return Info::UInt64(delivery.resendRequests);
    default:                                     ThrowUnknownCommand(command);
    }
    // clang-format on
}

std::uint32_t Stream::GetPartCount(Handle handle) {
    const std::lock_guard lock(m_lock);
    return PartCountOf(m_pool.Find(handle).delivery);
}

Info Stream::GetPartInfo(Handle handle, std::uint32_t index, BUFFER_PART_INFO_CMD command) {
    const std::lock_guard lock(m_lock);
    const Buffer& buffer = m_pool.Find(handle);
    const Delivery& delivery = buffer.delivery;
    const gev::Leader& leader = delivery.leader;
    // Without an image the count is 0, so not even index 0 is valid. With one, 0 is the only valid
    // index, which is why the cases below never look at it.
    RequireIndex(index, PartCountOf(delivery));
    // The chunks that may follow the image are not part of it.
    const std::size_t imageSize =
        gev::HoldsChunks(leader.type)
            ? std::min<std::uint64_t>(delivery.filled, leader.ImageSize(delivery.deliveredHeight))
            : delivery.filled;
    // clang-format off
    switch (command) {
    case BUFFER_PART_INFO_BASE:                   return Info::Pointer(buffer.memory.data());
    // With chunks, the fill is capped at the size of the delivered lines. If 480 lines of 640
    // one-byte pixels came without padding, the image has 307,200 bytes, so a fill of 307,264
    // answers 307,200 and leaves out 64 bytes of chunks. A fill below the image's size is answered
    // as it is.
    case BUFFER_PART_INFO_DATA_SIZE:              return Info::Size(imageSize);
    case BUFFER_PART_INFO_DATA_TYPE:              return Info::Size(PART_DATATYPE_2D_IMAGE);
    case BUFFER_PART_INFO_DATA_FORMAT:            return Info::UInt64(leader.pixelFormat);
    case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE:  return Info::UInt64(PIXELFORMAT_NAMESPACE_GEV);
    case BUFFER_PART_INFO_WIDTH:                  return Info::Size(leader.width);
    case BUFFER_PART_INFO_HEIGHT:                 return Info::Size(leader.height);
    case BUFFER_PART_INFO_XOFFSET:                return Info::Size(leader.offsetX);
    case BUFFER_PART_INFO_YOFFSET:                return Info::Size(leader.offsetY);
    case BUFFER_PART_INFO_XPADDING:               return Info::Size(leader.paddingX);
    case BUFFER_PART_INFO_SOURCE_ID:              return Info::UInt64(0);
    case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT:  return Info::Size(delivery.deliveredHeight);
    default:                                      ThrowUnknownCommand(command);
    }
    // clang-format on
}

std::vector<gev::Chunk> Stream::GetChunks(Handle handle) {
    const std::lock_guard lock(m_lock);
    const Buffer& buffer = m_pool.Find(handle);
    // The type is checked before the bytes are parsed, so that a plain image is never read as
    // chunks, and a buffer without chunks gets a different error from one whose chunks are
    // malformed.
    if (!gev::HoldsChunks(buffer.delivery.leader.type)) {
        throw Error(GC_ERR_NO_DATA, "the buffer holds no chunks");
    }
    // Only the filled part is parsed, as the memory behind it is not this frame's payload. The
    // lock is still held, so the receiver cannot write to the memory meanwhile.
    auto chunks = gev::ParseChunks(buffer.memory.first(buffer.delivery.filled));
    if (!chunks) {
        throw Error(GC_ERR_INVALID_BUFFER, "the chunks do not add up to the payload");
    }
    // `*chunks` names an object inside a local, which would be copied on return; the move hands
    // over the vector's storage instead.
    return std::move(*chunks);
}

}  // namespace kq::producer
