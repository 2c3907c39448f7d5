// CDriver: the list "MemoryInit", which has image memory filled with a known content for debugging.

#include "driver/Driver.h"
#include "os/Files.h"

namespace kq {
namespace {

using Entry = MemoryInitEntry;

/// A pattern repeats over a buffer, so one larger than the largest image is no pattern.
constexpr size_t kLargestPatternFile = size_t{64} << 20;

constexpr Choice kOnOff[] = {{"On", 1}, {"Off", 0}};
// The names are what a client selects. MemoryInitFeatureChanged() reads the choice back as a
// MemoryInitMode, so a mode without a name here could not be chosen by name.
constexpr Choice kModes[] = {
    {"FixedValue", MemoryInitMode::FixedValue}, {"Ramp", MemoryInitMode::Ramp}, {"Pattern", MemoryInitMode::Pattern}};

// Logs the exception and hands back its code, so that a failure leaves the two methods below as a
// return value and not as an exception. Both use the same text, so `function` is what tells their
// log entries apart.
int ReportFailure(const LogMsgWriter& logger, const char* function, const Ekq& exception) {
    logger.logError("%s: ERROR!!! Failed to load memory init pattern. Message: %s(%d)\n", function, exception.what(),
                    exception.Code());
    return exception.Code();
}

}  // namespace

// Creates the entries first and attaches the callback last, because the loop at the end looks
// entries up by position. The handlers find their neighbours by the same MemoryInitEntry
// positions, so an entry that moves has to move in the enumeration too.
void CDriver::CreateMemoryInitList() {
    constexpr uint32_t kBinary = ComponentFlag::ReadWriteFixed | ComponentFlag::Binary;
    const ComponentRef list =
        AddList(m_templates.system,
                {.name = "MemoryInit",
                 .position = SystemEntry::MemoryInit,
                 .visibility = Visibility::Guru,
                 .doc = "This list contains various features to control the way, buffer memory is initialised each "
                        "time before it is used by the driver. This can be useful for debugging pruposes"});
    // The initial 0 is "Off" in kOnOff, so the feature has to be switched on explicitly.
    AddEnum(list, {.name = "MemoryInitEnable",
                   .position = Entry::Enable,
                   .choices = kOnOff,
                   .value = 0,
                   .visibility = Visibility::Guru,
                   .doc = "Enables the custom initalisation of buffer memory. Switching on this feature will have "
                          "negative impact on the performance and should only be used for debugging purposes"});
    AddEnum(list,
            {.name = "MemoryInitMode",
             .position = Entry::Mode,
             .choices = kModes,
             .visibility = Visibility::Guru,
             .doc = "Defines the mode for custom initalisation of buffer memory. When set to 'FixedValue' the value of "
                    "'MemoryInitValue' will be written to the buffer, when set to 'Ramp' a ramp from 0 to "
                    "'MemoryInitValue' - 1 will continuously be written to the buffer and when set to 'Pattern' a "
                    "binary pattern defined by 'MemoryInitPattern' will continuously be written to the buffer"});
    // The limits keep the value within 16 bits, which the cast in MemoryInitFeatureChanged()
    // relies on: 65535 passes unchanged, but 65536 would turn into 0.
    AddInt(list, {.name = "MemoryInitValue",
                  .position = Entry::Value,
                  .min = 0,
                  .max = UINT16_MAX,
                  .value = 0,
                  .visibility = Visibility::Guru,
                  .doc = "Defines a fixed value to set the complete buffers memory to(in 'Fixed' mode) or defines the "
                         "upper limit(including the actual value) of a ramp to be written to the complete buffer(in "
                         "'Ramp' mode). When this value is larger then the max. value a single byte can store, each "
                         "value will consume 2 bytes of the buffer"});
    AddString(list, {.name = "MemoryInitPattern",
                     .position = Entry::Pattern,
                     .flags = kBinary,
                     .visibility = Visibility::Guru,
                     .doc = "Contains an arbitrary binary pattern the initialise the buffer memory with"});
    AddString(list,
              {.name = "MemoryInitPatternFileName",
               .position = Entry::PatternFileName,
               .flags = kBinary,
               .visibility = Visibility::Guru,
               .doc = "Contains the file name of a binary pattern to load into the 'MemoryInitPattern' property"});
    // Writing the file name loads nothing by itself, since no callback is attached to it. The
    // client sets the name and then calls this method.
    AddMethod<&CDriver::MemoryInitPatternLoad>(
        list, *this,
        {.name = "MemoryInitPatternLoad@i",
         .position = Entry::PatternLoad,
         .doc = "Calling this method will load the binary pattern selected by 'MemoryInitPatternFileName' into the "
                "'MemoryInitPattern' property"});

    const ComponentRef handler =
        AddMethod<&CDriver::MemoryInitFeatureChanged>(m_templates.callbacks, *this, {"MemoryInitFeatureChanged@ii"});
    // One handler serves the four entries whose values go into SetMemoryInit(). The file name and
    // the load method are left out because they only help to fill the pattern.
    for (const Entry entry : {Entry::Enable, Entry::Mode, Entry::Value, Entry::Pattern}) {
        list.ChildAt(entry).AttachCallback(handler);
    }
}

// `changed` can be any of the four watched entries, and EntryAt() reaches the others from it. The
// whole group is read again each time, so the outcome does not depend on which entry changed or in
// what order.
int CDriver::MemoryInitFeatureChanged(ComponentRef changed) try {
    const bool enabled = changed.EntryAt(Entry::Enable).ReadBool();
    const auto mode = changed.EntryAt(Entry::Mode).ReadEnum<MemoryInitMode>();
    // All values are read before the call, so a read that throws leaves both the driver's settings
    // and the visibility below as they were.
    SetMemoryInit({.enabled = enabled,
                   .mode = mode,
                   .value = static_cast<uint16_t>(changed.EntryAt(Entry::Value).ReadInt()),
                   .pattern = changed.EntryAt(Entry::Pattern).ReadBinary()});

    changed.EntryAt(Entry::Mode).SetVisible(enabled);
    // Only what the mode uses is shown. Enabled with "Ramp" shows the mode and the value, enabled
    // with "Pattern" shows the mode and the three pattern entries, and disabled hides all five.
    changed.EntryAt(Entry::Value).SetVisible(enabled && mode != MemoryInitMode::Pattern);
    for (const Entry entry : {Entry::Pattern, Entry::PatternFileName, Entry::PatternLoad}) {
        changed.EntryAt(entry).SetVisible(enabled && mode == MemoryInitMode::Pattern);
    }
    return errNone;
} catch (const Ekq& exception) {
    return ReportFailure(Logger(), "kq::CDriver::MemoryInitFeatureChanged", exception);
}

int CDriver::MemoryInitPatternLoad(const MethodCall& call) const {
    // Stands outside the try block so that the handler can use it as well.
    constexpr const char* kFunction = "kq::CDriver::MemoryInitPatternLoad";
    try {
        const std::string fileName = call.method.EntryAt(Entry::PatternFileName).ReadString();
        std::string pattern;
        const std::error_code error = os::ReadRegularFile(fileName, pattern, kLargestPatternFile);
        // A file that can be read but holds no bytes counts as a failure too, as there would be
        // nothing to repeat. Returning here keeps the pattern that was set before.
        if (error || pattern.empty()) {
            const char* remark = fileName.empty() ? "(empty)" : "";
            Logger().logError("%s: ERROR!!! Failed to load memory init pattern(file name: '%s'%s).\n", kFunction,
                              fileName.c_str(), error ? remark : ", fread failed");
            return errFileReadFailed;
        }
        // The size is passed along because a binary pattern may contain zero bytes, so its end
        // cannot be found from the content.
        call.method.EntryAt(Entry::Pattern).WriteBinaryStringForClient(pattern.data(), pattern.size());
        return errNone;
    } catch (const Ekq& exception) {
        return ReportFailure(Logger(), kFunction, exception);
    }
}

}  // namespace kq
