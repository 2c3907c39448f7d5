/*
 * Gives each entry of the driver's lists a fixed position, so that code can reach a property by
 * enumerator instead of by name. Lists are created with these values and later looked up with the
 * same ones, which makes the numbers part of the interface. Inserting or reordering enumerators
 * shifts those after them that have no explicit value. Gaps in the numbering are deliberate
 * positions to keep, not room to close up.
 */
#pragma once

/// Where things stand in a driver instance's property tree. Clients address them by position too.
namespace kq {

// Position 2 is not used, so the entries from Methods on carry the numbers 3 to 6.
enum class DriverDataEntry { ImagingSubsystem = 0, IOSubSystem = 1, Methods = 3, Statistics = 4, System = 5, Info = 6 };

enum class ImagingEntry { Setting = 0, ImageRequestCtrl = 1, Requests = 2, DeviceSpecificData = 4 };

enum class MethodEntry {
    AcquisitionStart,
    AcquisitionStop,
    CreateRequestControl,
    CreateSetting,
    GetInstance,
    ImageRequestConfigure,
    ImageRequestReset,
    ImageRequestSingle,
    ImageRequestUnlock,
    ImageRequestWaitFor,
    LoadDocFile,
    LoadSettings,
    LoadSettingsFromDefault,
    SaveDocFile,
    SaveSettings,
    SaveSettingsToDefault,
    SaveSystemToDefault,
};

// Positions 5 and 8 are left out, hence the explicit values.
enum class InfoEntry {
    DriverVersion = 0,
    DriverDate = 1,
    DeviceDriverVersion = 2,
    State = 3,
    LoadedSettings = 4,
    CaptureBufferAlignment = 6,
    CurrentImageLayout = 7,
    LogFile = 9,
    RecommendedListsForUIs = 10,
};

enum class StatisticsEntry {
    ResetStatistics,
    FramesPerSecond,
    FrameCount,
    ErrorCount,
    TimedOutRequestsCount,
    AbortedRequestsCount,
    LostImagesCount,
    FramesIncompleteCount,
    MissingDataAverage,
    RetransmitCount,
    // Counting on from RetransmitCount, which is 9, would give 10; the explicit 11 moves the four
    // durations to 11 to 14.
    QueueTime = 11,
    CaptureTime,
    ImageProcTime,
    FormatConvertTime,
};

enum class SystemEntry { WorkerPriority, RequestCount, MemoryInit, ImageProcessingOptimization };

// Also the order in which the "MemoryInit" handlers step from one entry to another.
enum class MemoryInitEntry { Enable, Mode, Value, Pattern, PatternFileName, PatternLoad };

enum class RequestControlEntry { Mode, ImageCount, Setting, ResultQueue, RequestToUse };

enum class SettingEntry { BasedOn = 0, Camera = 1, ImageProcessing = 3, ImageDestination = 4, RequestInfo = 5 };

enum class DeviceSpecificEntry { DefectiveFilterParameter, FlatFieldFilterParameter, DarkCurrentFilterParameter };

enum class AoiEntry { X, Y, W, H };

enum class RequestEntry { State, Result, Image, Info };

/// In a request's "Info", and of the matching switches in a setting's "RequestInfo".
enum class RequestInfoEntry {
    FrameNr,
    TimeStamp,
    SettingUsed,
    FrameID,
    ExposeStart,
    ExposeTime,
    Gain,
    VideoChannel,
    MissingData,
    ChunkData,  ///< the first of a device's own
};

}  // namespace kq
