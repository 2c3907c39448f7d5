/*
 * Stores lists of defective pixels as records of 12-bit coordinates and reads them back.
 * BuildDefectRecord flattens the positions to x, y, x, y and lets CBitAlign pack them behind a
 * small header; ParseDefectRecord takes the same steps in reverse. The header counts values, thus
 * two for each defect.
 */
#include "filters/correction/DefectList.h"

#include "filters/correction/CalibrationRecord.h"

namespace kq {
namespace {

constexpr int kWordBits = 32;
constexpr int kMaxValue = (1 << CBitAlign::kValueBits) - 1;
constexpr size_t kReservedBytes = 12;

}  // namespace

std::vector<uint32_t> CBitAlign::Pack(std::span<const int> values) {
    std::vector<uint32_t> words;
    uint64_t pending = 0;
    int pendingBits = 0;
    for (const int value : values) {
        pending |= static_cast<uint64_t>(value & kMaxValue) << pendingBits;
        pendingBits += kValueBits;
        // Three values make 36 bits: one word goes out and 4 bits wait for the next.
        if (pendingBits >= kWordBits) {
            words.push_back(static_cast<uint32_t>(pending));
            pending >>= kWordBits;
            pendingBits -= kWordBits;
        }
    }
    // Written even when no bits are left, so 8 values take four words. An empty list thus still
    // has a word, by which ParseDefectRecord tells it from an empty record.
    words.push_back(static_cast<uint32_t>(pending));
    return words;
}

std::vector<int> CBitAlign::Unpack(std::span<const uint32_t> words, size_t count) {
    std::vector<int> values;
    uint64_t pending = 0;
    int pendingBits = 0;
    for (auto word = words.begin(); word != words.end() && values.size() < count; ++word) {
        pending |= uint64_t{*word} << pendingBits;
        // The first word yields two values and leaves 8 bits, the low part of a value that the
        // second completes. Stopping at `count` keeps padding from being read as values.
        for (pendingBits += kWordBits; pendingBits >= kValueBits && values.size() < count; pendingBits -= kValueBits) {
            values.push_back(static_cast<int>(pending & kMaxValue));
            pending >>= kValueBits;
        }
    }
    return values;
}

std::vector<uint8_t> BuildDefectRecord(std::span<const Defect> defects) {
    std::vector<int> values;
    for (const auto [x, y] : defects) {
        // Pack would cut a larger coordinate to its low bits and so name another pixel: 4096 would
        // become 0.
        if (x <= kMaxValue && y <= kMaxValue) {
            values.insert(values.end(), {x, y});
        }
    }
    std::vector<uint8_t> record = StartRecord(RecordTag::Plain);
    os::ByteWriter writer(record, std::endian::little);
    writer.U16(CBitAlign::kValueBits).U16(static_cast<uint16_t>(values.size())).Zeros(kReservedBytes);
    for (const uint32_t word : CBitAlign::Pack(values)) {
        writer.U32(word);
    }
    return record;
}

std::optional<std::vector<Defect>> ParseDefectRecord(os::ByteView record) {
    const CalibrationPayload payload = PayloadOf(record);
    os::ByteReader reader(payload.bytes, std::endian::little);
    reader.Skip(sizeof(uint16_t));  // the bits per value
    const size_t count = reader.U16();
    reader.Skip(kReservedBytes);
    if (reader.Remaining() == 0 || payload.tag == RecordTag::Wide) {
        return std::nullopt;
    }
    std::vector<uint32_t> words(reader.Remaining() / sizeof(uint32_t));
    std::ranges::generate(words, [&reader] { return reader.U32(); });
    const std::vector<int> values = CBitAlign::Unpack(words, count);
    std::vector<Defect> defects;
    // A value without a partner is dropped.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        defects.push_back({values[i], values[i + 1]});
    }
    return defects;
}

}  // namespace kq
