// CDriver: the list "Statistics".

#include "driver/Driver.h"

namespace kq {
namespace {

using Entry = StatisticsEntry;

struct StatisticSpec {
    const char* name;
    Entry position;
    ValueType type;
    std::optional<Visibility> visibility;
    bool accumulates;  ///< its text ends in kSinceReset
    const char* doc;
};

constexpr const char* kSinceReset =
    " since this device has been initialised OR since the last reset of the statistical data";

constexpr StatisticSpec kStatistics[] = {
    {"FramesPerSecond",
     Entry::FramesPerSecond,
     ValueType::Double,
     {},
     false,
     "Frames per second calculated from the timestamps delivered from the device driver"},
    {"FrameCount", Entry::FrameCount, ValueType::Int, {}, true, "The number of frames captured"},
    {"ErrorCount",
     Entry::ErrorCount,
     ValueType::Int,
     {},
     true,
     "The number of requests that have not been delivered flawless"},
    {"TimedOutRequestsCount", Entry::TimedOutRequestsCount, ValueType::Int, Visibility::Expert, true,
     "The number of requests that timed out"},
    {"AbortedRequestsCount", Entry::AbortedRequestsCount, ValueType::Int, Visibility::Expert, true,
     "The number of requests aborted"},
    {"LostImagesCount", Entry::LostImagesCount, ValueType::Int, Visibility::Expert, true,
     "The number of images that have been lost(because of missing buffers or other problems)"},
    {"FramesIncompleteCount", Entry::FramesIncompleteCount, ValueType::Int, Visibility::Expert, true,
     "The number of requests that have not been captured completely"},
    {"MissingDataAverage_pc", Entry::MissingDataAverage, ValueType::Double, Visibility::Expert, true,
     "The average of data missing in incomplete images in percent"},
    {"RetransmitCount", Entry::RetransmitCount, ValueType::Int64, Visibility::Expert, true,
     "The number of retransmit requests issued due to temporary bus bandwidth shortages or other transmission "
     "problems"},
    {"QueueTime_s", Entry::QueueTime, ValueType::Double, Visibility::Guru, false,
     "The overall time an image request spent inside the device drivers capture queue waiting to be filled with data"},
    {"CaptureTime_s", Entry::CaptureTime, ValueType::Double, Visibility::Guru, false,
     "The overall time an image request spent in the device drivers processing chain"},
    {"ImageProcTime_s", Entry::ImageProcTime, ValueType::Double, Visibility::Expert, false,
     "The complete time needed by the host CPU for processing one image NOT including the acquisition time but "
     "including the format conversion time"},
    {"FormatConvertTime_s", Entry::FormatConvertTime, ValueType::Double, Visibility::Expert, false,
     "The time needed by the host CPU to generate the user defined destination pixel format from the pixel format "
     "delivered by the HW"},
};

}  // namespace

void CDriver::CreateStatistics() {
    const ComponentRef list = m_lists.statistics = AddList(
        m_lists.driverData,
        {.name = "Statistics",
         .position = DriverDataEntry::Statistics,
         .flags = ComponentFlag::Readable | ComponentFlag::NotStored,
         .doc = "Features in this list will provide various driver and device related statistical information"});
    AddMethod<&CDriver::ResetStatistics>(
        list, *this,
        {.name = "ResetStatistics@i",
         .position = Entry::ResetStatistics,
         .visibility = Visibility::Expert,
         .doc = "Calling this method will reset all statistical data to its default value"});
    for (const StatisticSpec& spec : kStatistics) {
        Describe(list.CreateProperty(spec.name, spec.type, ComponentFlag::ReadOnlyFixed, 1, {}, spec.position),
                 spec.visibility, std::string(spec.doc) + (spec.accumulates ? kSinceReset : ""));
    }
}

void CDriver::UpdateStatistics(const CProcHead& request, bool duringReset) {
    const CLockScope lock(m_statisticsLock);
    const ComponentRef first = m_lists.statistics.FirstChild();
    const TRequestResult result = request.GetResult();
    if (!duringReset) {
        m_frameRate.Update(request.frame.timeStampUs, request.frame.frameNumber);
    }
    first.EntryAt(Entry::FramesPerSecond).WriteDouble(m_frameRate.FramesPerSecond());
    first.EntryAt(Entry::FrameCount).WriteInt(++m_counters.frames);
    first.EntryAt(Entry::QueueTime).WriteDouble(request.timing.queueTime);
    first.EntryAt(Entry::CaptureTime).WriteDouble(request.timing.captureTime);
    first.EntryAt(Entry::ImageProcTime).WriteDouble(request.timing.imageProcTime);
    first.EntryAt(Entry::FormatConvertTime).WriteDouble(request.timing.formatConvertTime);

    if (result != TRequestResult::OK && !duringReset) {
        first.EntryAt(Entry::ErrorCount).WriteInt(++m_counters.errors);
    }
    if (result == TRequestResult::Timeout) {
        first.EntryAt(Entry::TimedOutRequestsCount).WriteInt(++m_counters.timeouts);
    } else if (result == TRequestResult::Aborted) {
        first.EntryAt(Entry::AbortedRequestsCount).WriteInt(++m_counters.aborts);
    } else if (result == TRequestResult::FrameIncomplete) {
        if (const double missing = request.frame.missingDataPercent; missing >= 0.0) {
            const ComponentRef average = first.EntryAt(Entry::MissingDataAverage);
            const double earlier = m_counters.incomplete;
            average.WriteDouble((average.ReadDouble() * earlier + missing) / (earlier + 1));
        }
        first.EntryAt(Entry::FramesIncompleteCount).WriteInt(++m_counters.incomplete);
    }
    UpdateStatisticsCustom(result, &request, false);
}

void CDriver::CheckIdleFrameRate() {
    const CLockScope lock(m_statisticsLock);
    if (m_frameRate.CheckIdle()) {
        m_lists.statistics.ChildAt(Entry::FramesPerSecond).WriteDouble(0.0);
    }
}

int CDriver::ResetStatistics() try {
    const CLockScope lock(m_statisticsLock);
    m_frameRate.Reset();
    m_counters = {};
    UpdateStatisticsCustom(TRequestResult::OK, nullptr, true);
    for (const ComponentRef entry : m_lists.statistics.Children()) {  // the device's own entries too
        const ValueType type = ValueTypeOf(entry.GetType());
        if (type == ValueType::Double) {
            entry.WriteDouble(0.0);
        } else if (type == ValueType::Int || type == ValueType::Int64) {
            entry.WriteInt(0);
        }
    }
    return errNone;
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR while resetting statistical data(exception: %s(%d))\n", "kq::CDriver::ResetStatistics",
                      exception.what(), exception.Code());
    return exception.Code();
}

}  // namespace kq
