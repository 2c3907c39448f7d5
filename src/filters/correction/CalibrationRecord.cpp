/*
 * Opens stored calibration records by finding where the payload starts, and begins new ones with
 * an 8-byte header.
 */
#include "filters/correction/CalibrationRecord.h"

namespace kq {
namespace {

constexpr uint32_t kHeaderSize = 8;

}  // namespace

CalibrationPayload PayloadOf(os::ByteView record) {
    os::ByteReader reader(record, std::endian::little);
    const auto tag = static_cast<RecordTag>(reader.U32());
    // 64 bits keep a huge length from wrapping round to a small start. A Plain length of 8 and a
    // Legacy length of 0 both mean byte 8.
    const uint64_t start = uint64_t{reader.U32()} + (tag == RecordTag::Legacy ? kHeaderSize : 0);
    const bool known = tag == RecordTag::Plain || tag == RecordTag::Legacy || tag == RecordTag::Wide;
    if (!reader.Ok() || !known || start > record.size()) {
        return {};
    }
    return {tag, record.subspan(start)};
}

std::vector<uint8_t> StartRecord(RecordTag tag) {
    std::vector<uint8_t> record;
    os::ByteWriter(record, std::endian::little).U32(static_cast<uint32_t>(tag)).U32(kHeaderSize);
    return record;
}

}  // namespace kq
