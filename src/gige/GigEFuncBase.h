#pragma once

#include <array>
#include <set>
#include <vector>

#include "chain/CameraDeviceFuncObj.h"

namespace kq {

/// The values of one entry of the camera's TriggerSelector.
struct TriggerSelectorSettings {
    int64_t selector = 0;
    int64_t mode = 0;
    int64_t source = 0;
    int64_t activation = 0;
    double delay = 0.0;

    bool operator==(const TriggerSelectorSettings&) const = default;
};

/// What the camera must be set to for a request.
struct SensorSettingsBlock {
    TBufferPixelFormat pixelFormat = ibpfRaw;
    TBayerParity bayerParity = bmpUndefined;
    int32_t aoiX = -1;
    int32_t aoiY = -1;
    int32_t aoiWidth = 0;
    int32_t aoiHeight = 0;
    std::array<double, 3> gain_dB{};
    double gainLowerLimit_dB = 0.0;
    double gainUpperLimit_dB = 0.0;
    double offset_pc = -1000.0;
    int32_t partialScanMode = -1;
    int32_t pixelClock_KHz = 0;
    int32_t exposeLowerLimit_us = -1;
    int32_t exposeUpperLimit_us = -1;
    double frameRate_Hz = 0.0;
    int32_t binningHorizontal = 0;
    int32_t binningVertical = 0;
    int32_t testMode = -1;
    int32_t sharpness = -1;
    int32_t triggerInterface = -1;
    int32_t triggerMode = -1;
    std::vector<TriggerSelectorSettings> triggerControls;
    int32_t imageRequestTimeout_ms = 2000;
    std::set<int64_t> enabledChunks;  ///< values of ChunkSelector; with none the chunk mode is off

    bool operator==(const SensorSettingsBlock&) const = default;
};

/// What the elements of all GigE Vision cameras share, whatever carries their images.
class CGigEFuncBase : public CCameraDeviceFuncObj {
public:
    /// One for each request.
    class CData : public CCameraDeviceData {
    public:
        SensorSettingsBlock settings;
        int32_t exposeMode = -1;
        int32_t expose_us = -1;
        int32_t sensorHead = 0;  ///< also the index of the request's data stream
        /// Binning or the sensor's edge may leave less than the settings ask for.
        int32_t grantedWidth = INT32_MAX;
        int32_t grantedHeight = INT32_MAX;
    };

    /// Gives the request's image the mosaic parity of that GigE Vision pixel format, or none.
    static void SetBufferBayerAttribute(CProcHead& request, uint32_t pixelFormat, const LogMsgWriter& logger);

protected:
    using CCameraDeviceFuncObj::CCameraDeviceFuncObj;
};

}  // namespace kq
