/*
 * Turns correction values into stored records and back, and holds the set in force together with
 * the sensor region it covers. Replace swaps in a new set under the lock, and For hands out a
 * snapshot that shares the values, so a running correction keeps its set. Both match values to a
 * region by the number of pixels.
 */
#include "filters/correction/CorrectionImage.h"

#include "filters/correction/CalibrationRecord.h"

namespace kq {
namespace {

size_t CountOf(const CorrectionValues& values) {
    return std::visit([](const auto& list) { return list.size(); }, values);
}

template <class Value>
std::vector<uint8_t> RecordOf(const std::vector<Value>& values) {
    std::vector<uint8_t> record = StartRecord(sizeof(Value) == sizeof(uint16_t) ? RecordTag::Plain : RecordTag::Wide);
    const size_t payloadSize = values.size() * sizeof(Value);
    record.resize(record.size() + payloadSize);
    os::ByteWriter writer{std::span(record).last(payloadSize), std::endian::little};
    for (const Value value : values) {
        writer.Unsigned(value, sizeof(Value));
    }
    return record;
}

template <class Value>
std::vector<Value> ValuesIn(os::ByteView payload) {
    os::ByteReader reader(payload, std::endian::little);
    // An incomplete value at the end is dropped: 7 bytes hold three 16-bit values.
    std::vector<Value> values(payload.size() / sizeof(Value));
    std::ranges::generate(values, [&reader] { return static_cast<Value>(reader.Unsigned(sizeof(Value))); });
    return values;
}

}  // namespace

SensorRegion SensorRegion::Of(const CImageLayout2D& image) {
    return {image.GetAttribute(ilaOffsetX).value_or(0), image.GetAttribute(ilaOffsetY).value_or(0), image.GetWidth(),
            image.GetHeight()};
}

bool SensorRegion::Contains(const SensorRegion& inner) const {
    return inner.x >= x && int64_t{inner.x} + inner.width <= int64_t{x} + width && inner.y >= y &&
           int64_t{inner.y} + inner.height <= int64_t{y} + height;
}

std::vector<uint8_t> BuildCorrectionRecord(const CorrectionValues& values) {
    return std::visit([](const auto& list) { return RecordOf(list); }, values);
}

CorrectionValues ParseCorrectionRecord(os::ByteView record) {
    const CalibrationPayload payload = PayloadOf(record);
    if (payload.tag == RecordTag::Wide) {
        return ValuesIn<uint32_t>(payload.bytes);
    }
    return ValuesIn<uint16_t>(payload.bytes);
}

void CorrectionImage::Replace(CorrectionValues values, std::optional<SensorRegion> region) {
    // Built before the lock is taken. After the swap it holds the old values, which it lets go
    // once the lock is released.
    auto shared = std::make_shared<const CorrectionValues>(std::move(values));
    const std::lock_guard lock(m_lock);
    const SensorRegion wanted = region.value_or(m_current.region);
    // 12 values keep a 4x3 region, while 10 leave an empty one, to be filled in by For.
    m_current.region = wanted.PixelCount() == CountOf(*shared) ? wanted : SensorRegion();
    m_current.values.swap(shared);
}

CorrectionImage::Snapshot CorrectionImage::For(const SensorRegion& image) {
    const std::lock_guard lock(m_lock);
    // The first image that fits settles the region for later ones, even for those with as many
    // pixels elsewhere.
    if (m_current.region.PixelCount() == 0 && image.PixelCount() == CountOf(*m_current.values)) {
        m_current.region = image;
    }
    return m_current;
}

}  // namespace kq
