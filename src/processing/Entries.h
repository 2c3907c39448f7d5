#pragma once

/// Where the steps' features stand in a setting. Clients address them by position too.
namespace kq {

/// In the order of processing.
enum class ImageProcessingEntry {
    DefectivePixelsFilter = 0,
    DarkCurrentFilter = 1,
    FlatFieldFilter = 2,
    GainOffsetKnee = 4,
    MirrorMode = 5,
    Mirror = 6,
    ColorProcessing = 7,
    BayerConversionMode = 8,
    WhiteBalance = 9,
    WhiteBalanceCalibration = 10,
    WhiteBalanceSettings = 11,  ///< the first of four
    Filter = 15,
    Saturation = 16,
    ColorTwist = 17,
    LUTOperations = 18,
    ChannelSplit = 19,
    WatermarkGenerator = 20,
};

enum class ImageDestinationEntry { PixelFormat, ScalerMode, ScalerInterpolationMode, ImageWidth, ImageHeight };

}  // namespace kq
