/*
 * Turns the LUT part of a request's setting into tables that either the worker or the camera
 * applies. Prepare puts the notes into the request; ReadSetting fills them and switches the worker
 * on only for the software implementation. The tables come from TablesOf, which asks ReadTables
 * for new ones when the change counter of the "LUTOperations" list differs from the cached one.
 * FileImport works from the other end: it writes the contents of a CSV file into the properties
 * that ReadTables reads later.
 */
#include "processing/lut/ImageProcFuncLUT.h"

#include "processing/lut/LUTFile.h"

namespace kq {
namespace {

using Entry = LUTOperationsEntry;

constexpr const char* kImportFunction = "kq::CImageProcFuncLUT::FileImport";
constexpr const char* kImportExtension = ".csv";

bool IsDoneInSoftware(ComponentRef operations) {
    return operations.ChildAt(Entry::Implementation).ReadEnum<LUTImplementation>() == LUTImplementation::Software;
}

TLUTFilterSettings ModesOf(ComponentRef operations) {
    return {operations.ChildAt(Entry::Mode).ReadEnum<LUTMode>(),
            operations.ChildAt(Entry::InterpolationMode).ReadEnum<LUTInterpolationMode>()};
}

GammaCurve GammaCurveOf(ComponentRef table) {
    return {.gamma = table.ChildAt(LUTEntry::Gamma).ReadDouble(),
            .alpha = table.ChildAt(LUTEntry::GammaAlpha).ReadDouble(),
            .mode = table.ChildAt(LUTEntry::GammaMode).ReadEnum<GammaMode>(),
            .startThreshold = table.ChildAt(LUTEntry::GammaStartThreshold).ReadInt()};
}

// Only the inputs are cut to ValueCount. CalculateInterpolatedLUT uses the shorter of the two
// lists, so surplus outputs drop out by themselves.
std::vector<int32_t> InterpolatedTableOf(ComponentRef table, LUTInterpolationMode interpolation, LUTMapping mapping) {
    std::vector<int32_t> inputs = table.ChildAt(LUTEntry::InputValues).ReadIntVector();
    inputs.resize(std::min<size_t>(inputs.size(), table.ChildAt(LUTEntry::ValueCount).ReadInt()));
    return CalculateInterpolatedLUT(inputs, table.ChildAt(LUTEntry::OutputValues).ReadIntVector(), interpolation,
                                    mapping);
}

/// Writes all three properties, or throws what the first refusal is and leaves them all as they were.
void WritePairs(ComponentRef table, const LUTFile& file) {
    // One text in an array, so that the count can be checked and written in the same way as the
    // two columns.
    const std::string count[] = {std::to_string(file.columns[0].size())};
    const std::pair<ComponentRef, std::span<const std::string>> writes[] = {
        {table.ChildAt(LUTEntry::ValueCount), count},
        {table.ChildAt(LUTEntry::InputValues), file.columns[0]},
        {table.ChildAt(LUTEntry::OutputValues), file.columns[1]}};
    for (const auto& [property, texts] : writes) {
        if (!property.AreStringValuesAcceptable(texts)) {
            property.WriteStrings(texts);  // for the exception
        }
    }
    // The count goes first because its handler, InterpolationValueCountChanged, resizes both value
    // lists to it.
    for (const auto& [property, texts] : writes) {
        property.WriteStrings(texts);
    }
}

int ImportTable(ComponentRef table, bool pairs, const LogMsgWriter& logger) {
    const std::string name = table.ChildAt(LUTEntry::FileName).ReadString();
    if (name.empty()) {
        logger.logError("%s: ERROR! Not input file name specified.\n", kImportFunction);
        return errInputParameterInvalid;
    }
    // A file of another type is still read: callers see which of its faults wins.
    const bool knownType = EndsWithNoCase(name, kImportExtension);
    if (!knownType) {
        logger.logError("%s: ERROR! Invalid file type. Supported file extensions: %s.\n", kImportFunction,
                        kImportExtension);
    }
    const ComponentRef direct = table.ChildAt(LUTEntry::DirectValues);
    // Interpolated mode needs two columns and goes by the upper limit of ValueCount; direct mode
    // needs one and goes by the present length of DirectValues.
    const std::optional<LUTFile> read =
        pairs ? ReadLUTFile(name, 2, table.ChildAt(LUTEntry::ValueCount).ReadInt(ValueIndex::Max))
              : ReadLUTFile(name, 1, direct.GetValueCount());
    if (!read) {
        logger.logError("%s: ERROR! Failed to open file %s.\n", kImportFunction, name.c_str());
        return errFileOpenFailed;
    }
    const LUTFile& file = *read;
    if (file.shortLine) {
        logger.logError("%s: ERROR while importing LUT file: Strange line in file detected: %s(not enough data)\n",
                        kImportFunction, file.shortLine->c_str());
        return errInvalidFileContent;
    }
    // The wrong type is reported last. A ".txt" file that cannot be opened gives
    // errFileOpenFailed, one with a short line gives errInvalidFileContent, and only one that
    // reads well gives errInputParameterInvalid. In none of these cases is a property written.
    if (!knownType) {
        return errInputParameterInvalid;
    }
    if (pairs) {
        WritePairs(table, file);
    } else {
        direct.WriteStrings(file.columns[0]);
    }
    return errNone;
}

}  // namespace

int CImageProcFuncLUT::Prepare(CProcHead& request) {
    request.lut = UpdatedData(request).notes;
    AskForFormatsOf(DataOf(request).worker, request);
    return CFuncObj::Prepare(request);
}

// There are three outcomes. Disabled: no tables, worker off. Enabled with another implementation
// than software: tables for the request, worker off. Enabled in software: the request and the
// worker share the same tables, and the worker also gets the modes.
void CImageProcFuncLUT::ReadSetting(const CProcHead& request, CData& data) {
    const ComponentRef operations = EntryOf(request, ImageProcessingEntry::LUTOperations);
    LUTHandOver& lut = data.notes;
    lut.enabled = operations.ChildAt(Entry::Enable).ReadBool();
    lut.implementation = operations.ChildAt(Entry::Implementation).ReadEnum<LUTImplementation>();
    lut.tables = lut.enabled ? TablesOf(operations) : nullptr;
    data.worker.SetEnabled(lut.enabled && lut.implementation == LUTImplementation::Software);
    if (data.worker.IsEnabled()) {
        data.worker.SetTables(lut.tables, ModesOf(operations));
    }
}

/// A change elsewhere in the setting, such as a new exposure time for every frame, costs no calculation.
std::shared_ptr<const LUTHandOver::Tables> CImageProcFuncLUT::TablesOf(ComponentRef operations) {
    // Read before the tables are. If the setting changes during the calculation, the result is
    // stored under the older counter and the next call calculates again; read afterwards, the
    // counter could mark outdated tables as current.
    const int64_t changeCounter = operations.GetChangeCounter();
    std::unique_lock lock(m_cacheLock);
    // The lookup adds an empty entry for a list not seen before. Its null tables count as a miss,
    // even if the list's counter is 0 like that of the new entry.
    if (const CachedTables& cached = m_cache[operations]; cached.tables && cached.changeCounter == changeCounter) {
        return cached.tables;
    }
    // Two callers that miss at the same time both calculate, and the later store replaces the
    // earlier one. The entry is looked up again below because ForgetTables may have cleared the
    // map meanwhile.
    lock.unlock();
    auto tables = std::make_shared<const LUTHandOver::Tables>(ReadTables(operations));
    lock.lock();
    m_cache[operations] = {changeCounter, tables};
    return tables;
}

/// Only frees memory, also that of settings that have gone: it is the change counter that keeps tables up to date.
void CImageProcFuncLUT::ForgetTables() {
    // Tables already handed out live on through their shared pointers; only the cache lets go of
    // them.
    const std::lock_guard lock(m_cacheLock);
    m_cache.clear();
}

// Both ReadTables and PropertyChanged choose the mapping here, so the limits of the properties
// match the tables calculated from them.
LUTMapping CImageProcFuncLUT::MappingOf(ComponentRef operations) {
    const Entry entry = IsDoneInSoftware(operations) ? Entry::MappingSoftware : Entry::MappingHardware;
    return LUTMapping(operations.ChildAt(entry).ReadInt());
}

LUTHandOver::Tables CImageProcFuncLUT::ReadTables(ComponentRef operations) {
    const bool inSoftware = IsDoneInSoftware(operations);
    const LUTMapping mapping = MappingOf(operations);
    const auto [mode, interpolation] = ModesOf(operations);
    LUTHandOver::Tables tables;
    for (size_t n = 0; n < LUTHandOver::kTableCount; ++n) {
        const ComponentRef table = operations.ChildAt(Entry::Tables).ChildAt(n);
        if (inSoftware) {
            // The second half of the array holds the input values, so table n has its inputs at
            // kTableCount + n. They are filled in for software in every mode.
            tables[LUTHandOver::kTableCount + n] = table.ChildAt(LUTEntry::InputValues).ReadIntVector();
        }
        if (mode == LUTMode::Gamma) {
            tables[n] = CalculateGammaLUT(GammaCurveOf(table), mapping);
        } else if (mode == LUTMode::Direct) {
            tables[n] = table.ChildAt(LUTEntry::DirectValues).ReadIntVector();
        } else if (inSoftware) {
            // In software the pairs are passed on as they are, outputs here and inputs in the
            // second half; the interpolation mode reaches the worker through SetTables. Otherwise
            // the full table is calculated below.
            tables[n] = table.ChildAt(LUTEntry::OutputValues).ReadIntVector();
        } else {
            tables[n] = InterpolatedTableOf(table, interpolation, mapping);
        }
    }
    return tables;
}

int CImageProcFuncLUT::FileImport(const MethodCall& call) const try {
    const ComponentRef table = call.method.GetParent();
    // The table's parent is the "LUTs" list, and the mode is a sibling of that list.
    const ComponentRef modeProperty = table.GetParent().EntryAt(Entry::Mode);
    const auto mode = modeProperty.ReadEnum<LUTMode>();
    // Gamma tables are calculated from the curve's parameters, so there is nothing that a file
    // could fill.
    if (mode != LUTMode::Interpolated && mode != LUTMode::Direct) {
        Logger().logError("%s: ERROR! LUT mode %s does not support file imports.\n", kImportFunction,
                          modeProperty.ReadAsString().c_str());
        return errExecutionFailed;
    }
    return ImportTable(table, mode == LUTMode::Interpolated, Logger());
} catch (const Ekq& exception) {
    Logger().logError("%s: ERROR while importing LUT file(exception: %s(%d))\n", kImportFunction, exception.what(),
                      exception.Code());
    return exception.Code();
}

}  // namespace kq
