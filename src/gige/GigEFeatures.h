#pragma once

#include <map>
#include <string>
#include <vector>

#include "genicam/GenICamAdapter.h"

namespace kq {

/// The nodes that every GigE Vision camera must offer.
struct GigEStandardFeatures {
    /// False when any of them is missing or cannot be read.
    bool Bind(const GenApi::INodeMap& nodeMap);
    /// Names those, for the user, and why each unreadable one cannot be read.
    std::string DescribeFaults() const;

    GenApi::CIntegerPtr width;
    GenApi::CIntegerPtr height;
    GenApi::CEnumerationPtr pixelFormat;
    GenApi::CIntegerPtr payloadSize;
    GenApi::CEnumerationPtr acquisitionMode;
    GenApi::CEnumEntryPtr continuous;
    GenApi::CCommandPtr acquisitionStart;
    GenApi::CCommandPtr acquisitionStop;
    FeatureNameSet missing;
    std::map<std::string, std::string, std::less<>> notReadable;  ///< with the reason
};

/// The nodes that configure chunks, and those that describe the image of a chunk payload. Any may be empty.
struct GigEChunkFeatures {
    void Bind(const GenApi::INodeMap& nodeMap);
    bool IsChunkControlAvailable() const { return modeActive && selector && enable; }

    GenApi::CBooleanPtr modeActive;
    GenApi::CEnumerationPtr selector;
    GenApi::CBooleanPtr enable;
    GenApi::CIntegerPtr width;
    GenApi::CIntegerPtr height;
    GenApi::CIntegerPtr offsetX;
    GenApi::CIntegerPtr offsetY;
    GenApi::CEnumerationPtr pixelFormat;
    GenApi::CIntegerPtr videoChannel;
    std::vector<GenApi::IEnumEntry*> selectorEntries;  ///< empty without chunk control
};

}  // namespace kq
