#pragma once

#include <optional>
#include <vector>

#include "os/ByteCursor.h"

/// The envelope of the records in "DeviceSpecificData": a tag, a header length and the payload, all little-endian.
namespace kq {

enum class RecordTag : uint32_t {
    Plain = 0x00FF00FF,   ///< its header length counts from the start of the record
    Legacy = 0x12345678,  ///< only read; its header length counts the bytes behind the length field
    Wide = 0x00FF20FF,    ///< as Plain, for correction values of 32 bits; who does not know it sees no data
};

struct CalibrationPayload {
    RecordTag tag = RecordTag::Plain;
    os::ByteView bytes;
};

/// No bytes for an empty or damaged record. The payload lies within `record`.
CalibrationPayload PayloadOf(os::ByteView record);

/// A record to which the payload is still to be appended.
std::vector<uint8_t> StartRecord(RecordTag tag);

}  // namespace kq
