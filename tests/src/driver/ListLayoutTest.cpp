// Clients, generated wrappers and the exports address the driver's lists by position, and user interfaces sort them
// by visibility level: both are part of what the driver promises.

#include "src/driver/TestDriver.h"

namespace kq::test {
namespace {

using enum Visibility;

class ListLayout : public DriverTest {};

TEST_F(ListLayout, DriverListsSitWhereClientsLookForThem) {
    constexpr uint32_t kReadable = ComponentFlag::Readable;  // methods, and lists that clients cannot change
    constexpr uint32_t kList = ComponentFlag::ReadWrite;
    constexpr uint32_t kProperty = ComponentFlag::ReadWrite | ComponentFlag::FixedSize;
    constexpr uint32_t kReadOnly = ComponentFlag::ReadOnlyFixed;
    constexpr uint32_t kNotStored = ComponentFlag::NotStored;
    const Placement kRows[] = {
        {"ImagingSubsystem", 0, kList},
        {"ImagingSubsystem/Setting", 0, kList},
        {"ImagingSubsystem/ImageRequestCtrl", 1, kList | kNotStored, Expert},
        {"ImagingSubsystem/Requests", 2, kReadable | kNotStored},
        {"ImagingSubsystem/DeviceSpecificData/DarkCurrentFilterParameter", 2,
         kProperty | ComponentFlag::Invisible | ComponentFlag::Binary, Invisible},
        {"ImagingSubsystem/ImageRequestCtrl/Base/Mode", 0, kProperty, Expert, "Manual"},
        {"ImagingSubsystem/ImageRequestCtrl/Base/ImageCount", 1, kProperty, Guru},
        {"ImagingSubsystem/ImageRequestCtrl/Base/Setting", 2, kProperty, Expert, "Base"},
        {"ImagingSubsystem/ImageRequestCtrl/Base/ResultQueue", 3, kProperty, Guru, "0"},
        {"ImagingSubsystem/ImageRequestCtrl/Base/RequestToUse", 4, kProperty, Expert, "-1"},
        {"ImagingSubsystem/Setting/Base/BasedOn", 0, kReadOnly, {}, "Default"},
        {"ImagingSubsystem/Setting/Base/RequestInfo", 5, kList},
        {"ImagingSubsystem/Setting/Base/RequestInfo/TimeStamp_us", 1, kReadOnly, {}, "On"},
        {"ImagingSubsystem/Setting/Base/RequestInfo/MissingData_pc", 8, kProperty, {}, "Off"},
        {"ImagingSubsystem/Requests/Entry 0/Info", 3, kReadable},
        {"ImagingSubsystem/Requests/Entry 0/Info/SettingUsed", 2, kReadOnly | ComponentFlag::Invisible},
        {"Methods", 3, kReadable | kNotStored},
        {"Methods/CreateRequestControl@iss", 2, kReadable},
        {"Methods/GetInstance@p", 4, kReadable},
        {"Methods/ImageRequestWaitFor@iii", 9, kReadable},
        {"Methods/SaveSystemToDefault@i", 16, kReadable},
        {"Statistics", 4, kReadable | kNotStored},
        {"Statistics/ResetStatistics@i", 0, kReadable, Expert},
        {"Statistics/ErrorCount", 3, {}, {}, "0"},
        {"Statistics/TimedOutRequestsCount", 4, {}, Expert},
        {"Statistics/RetransmitCount", 9, {}, Expert},
        {"Statistics/QueueTime_s", 11, {}, Guru},
        {"Statistics/CaptureTime_s", 12, {}, Guru},
        {"Statistics/FormatConvertTime_s", 14, {}, Expert},
        {"System/WorkerPriority", 0, kProperty, Guru, "TimeCritical"},
        {"System/RequestCount", 1, kProperty, Expert, "3"},
        {"System/MemoryInit", 2, kList, Guru},
        {"System/MemoryInit/MemoryInitValue", 2, kProperty, Guru, "0"},
        {"System/MemoryInit/MemoryInitPattern", 3, kProperty | ComponentFlag::Binary, Guru},
        {"System/MemoryInit/MemoryInitPatternLoad@i", 5, kReadable},
        {"System/ImageProcessingOptimization", 3, kProperty, Guru, "MaximizeSpeed"},
        {"Info", 6, kReadable | kNotStored},
        {"Info/State", 3, kReadOnly},
        {"Info/LoadedSettings", 4, kReadOnly, Expert},
        {"Info/CaptureBufferAlignment", 6, kReadOnly, Expert, "1"},
        {"Info/LogFile", 9, kReadOnly},
        {"Info/RecommendedListsForUIs", 10, ComponentFlag::Readable | ComponentFlag::ValueList, Guru},
    };
    for (const Placement& row : kRows) {
        ExpectPlacement(At(row.path), row);
    }
}

}  // namespace
}  // namespace kq::test
