#pragma once

#include <cstdint>

/// Where the features of the RedHERON cameras stand in the property tree, and the values that clients see. A feature
/// that a camera lacks leaves its position free.
namespace kq {

/// In a setting's "Camera".
enum class CameraEntry {
    Aoi,
    PixelFormat,
    AutoControlMode,
    AutoExposeControl,
    AutoGainControl,
    AutoControlParameters,
    Gain,
    Offset,
    Sharpness,
    ExposeMode,
    PartialScanMode,
    PixelClock,
    Expose,
    FrameRate,
    BinningMode,
    TestMode,
    TriggerInterface,
    TriggerMode,
    TriggerSource,
    FrameDelay,
    TriggerControls,
    HDRControl,
    ImageRequestTimeout,
};

/// In each list of "TriggerControls".
enum class TriggerControlEntry { Mode, Software, Source, Activation, Delay };

/// Where "Connector" stands in a setting, and what stands in it.
constexpr int kConnectorPosition = 2;
enum class ConnectorEntry { VideoChannel, PinDescription, CameraOutputUsed };

/// In "System", after those of GigESystemEntry.
enum class RedHERONSystemEntry { AcquisitionMode = 12, FileExchange, DeviceSpecificParameters, AdvancedSettings };

enum class FileExchangeEntry {
    SourceFileName,
    DestinationFileName,
    TransferMode,
    TransferBuffer,
    DoFileUpload,
    DoFileDownload,
    DoInstallFile,
    ExecutionCommand,
    DoExecuteFile,
    DoFirmwareUpdate,
    LastResult,
};

enum class IOSubSystemEntry { DigitalOutputs, DigitalInputs, DigitalInputThreshold, HardwareRealTimeController };
enum class OutputPinEntry { Mode, State, Inverter };

enum TCameraExposeMode : int32_t { cemStandard, cemOverlapped, cemNoShutter };

enum TCameraTriggerInterface : int32_t { ctiStandard, ctiAdvanced };

enum TCameraTriggerMode : int32_t {
    ctmContinuous,
    ctmOnDemand,  ///< offered by no camera here
    ctmOnLowLevel,
    ctmOnHighLevel,
    ctmOnFallingEdge,
    ctmOnRisingEdge,
    ctmOnHighExpose,
    ctmOnLowExpose,
    ctmOnAnyEdge,
};

/// In these modes the length of the trigger pulse is the exposure time.
constexpr bool ExposesByTriggerWidth(int32_t triggerMode) {
    return triggerMode == ctmOnHighExpose || triggerMode == ctmOnLowExpose;
}

enum class OutputMode {
    Manual = 0,
    ExposureActive = 3,
    InternalVD = 6,
    ExposureAndAcquisitionActive = 8,
    TemperatureOutOfRange = 9,
};

enum class FileTransferMode { Text, Binary };

/// The "SensorColorPattern" of a sensor without a mosaic; the other values are those of TBayerParity.
constexpr int32_t kUnknownColorPattern = 4;

}  // namespace kq
