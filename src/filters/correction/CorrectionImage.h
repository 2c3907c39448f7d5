#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "chain/image/ImageLayout.h"
#include "os/ByteCursor.h"

namespace kq {

/// Where an image lies on the sensor.
struct SensorRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static SensorRegion Of(const CImageLayout2D& image);
    size_t PixelCount() const { return size_t{1} * width * height; }
    bool Contains(const SensorRegion& inner) const;
    bool operator==(const SensorRegion&) const = default;
};

/// One value for each pixel, row by row: in 16 bits where all of them fit, which halves what a correction has to read,
/// else in 32. Whether they have a sign is up to the worker.
using CorrectionValues = std::variant<std::vector<uint16_t>, std::vector<uint32_t>>;

/// The content of "DarkCurrentFilterParameter" or "FlatFieldFilterParameter". It does not say what region it is for.
std::vector<uint8_t> BuildCorrectionRecord(const CorrectionValues& values);
/// No values for a record that is empty or damaged.
CorrectionValues ParseCorrectionRecord(os::ByteView record);

/// The correction that is in force for all settings of one step. Any thread may use it.
class CorrectionImage {
public:
    /// Stays as it is, whatever is calibrated or loaded while an image is corrected with it.
    struct Snapshot {
        SensorRegion region;  ///< empty, or with exactly one pixel for each value
        std::shared_ptr<const CorrectionValues> values = std::make_shared<CorrectionValues>();
    };

    /// Without a region the present one stays, provided that it has as many pixels as there are values.
    void Replace(CorrectionValues values, std::optional<SensorRegion> region = std::nullopt);
    /// Values without a region take that of the first image that has as many pixels.
    Snapshot For(const SensorRegion& image);

private:
    std::mutex m_lock;
    Snapshot m_current;
};

/// The sum of the frames of one calibration. One thread uses it at a time.
struct CalibrationSums {
    SensorRegion region;
    int bitDepth = 0;
    std::optional<int> parity;
    uint32_t frames = 0;
    std::vector<uint32_t> values;  ///< 255 frames of 16 bits cannot overflow them
};

}  // namespace kq
