/*
 * Looks up the camera's nodes by name and keeps them for the rest of the driver. The standard
 * features are mandatory: Bind() collects all faults before it answers, so that DescribeFaults()
 * can name them in one message. The chunk features are optional and stay empty where the camera
 * lacks them.
 */
#include "gige/GigEFeatures.h"

#include <ranges>

#include "foundation/Strings.h"
#include "genicam/GenICamHelpers.h"

namespace kq {
namespace {

// A template because it takes both a set of names and a view of a map's keys. No names give an
// empty text, so DescribeFaults() can join both parts unconditionally. The separator is empty for
// the first name and ", " from then on.
template <typename Names>
std::string DescribeFault(const Names& names, const std::string& fault) {
    if (std::ranges::empty(names)) {
        return {};
    }
    std::string text = "One or more mandatory feature is " + fault + "! This applies to the following feature(s): ";
    for (const char* separator = ""; const std::string& name : names) {
        text += std::exchange(separator, ", ") + name;
    }
    return text + ". ";
}

}  // namespace

bool GigEStandardFeatures::Bind(const GenApi::INodeMap& nodeMap) {
    missing.clear();
    notReadable.clear();
    const auto bind = [&](auto& pNode, const char* name) {
        pNode = nodeMap.GetNode(name);
        if (!pNode) {
            missing.insert(name);
        }
    };
    // Reading the value as text, with verification, shows whether the node can really be read. An
    // absent node is noted only as missing, and an exception only as unreadable, so one bad
    // feature does not keep the others from being checked.
    const auto bindValue = [&](auto& pNode, const char* name) {
        bind(pNode, name);
        try {
            if (pNode) {
                pNode->ToString(true);
            }
        } catch (const std::exception& e) {
            notReadable.try_emplace(name, e.what());
        }
    };
    bindValue(width, "Width");
    bindValue(height, "Height");
    bindValue(pixelFormat, "PixelFormat");
    bindValue(payloadSize, "PayloadSize");
    bindValue(acquisitionMode, "AcquisitionMode");
    // The entry can be asked for only if the mode itself exists. A camera without AcquisitionMode
    // is therefore reported with two missing names.
    continuous = acquisitionMode ? acquisitionMode->GetEntryByName("Continuous") : nullptr;
    if (!continuous) {
        missing.insert("AcquisitionMode_Continuous");
    }
    bind(acquisitionStart, "AcquisitionStart");
    bind(acquisitionStop, "AcquisitionStop");
    return missing.empty() && notReadable.empty();
}

std::string GigEStandardFeatures::DescribeFaults() const {
    std::string text = DescribeFault(missing, "missing") + DescribeFault(std::views::keys(notReadable), "not readable");
    for (const auto& [name, reason] : notReadable) {
        text += name + ": " + ReplaceXMLReservedChars(reason) + ". ";  // the description's own text
    }
    return text;
}

void GigEChunkFeatures::Bind(const GenApi::INodeMap& nodeMap) {
    modeActive = GetNodeIfImplemented(nodeMap, "ChunkModeActive");
    selector = GetNodeIfImplemented(nodeMap, "ChunkSelector");
    enable = GetNodeIfImplemented(nodeMap, "ChunkEnable");
    width = GetNodeIfImplemented(nodeMap, "ChunkWidth");
    height = GetNodeIfImplemented(nodeMap, "ChunkHeight");
    offsetX = GetNodeIfImplemented(nodeMap, "ChunkOffsetX");
    offsetY = GetNodeIfImplemented(nodeMap, "ChunkOffsetY");
    pixelFormat = GetNodeIfImplemented(nodeMap, "ChunkPixelFormat");
    videoChannel = GetNodeIfImplemented(nodeMap, "ChunkVideoChannel");
    // The selector is dereferenced only after this check, which covers it along with the other two
    // control nodes.
    if (IsChunkControlAvailable()) {
        selectorEntries = selector->GetEntries();
    }
}

}  // namespace kq
