/*
 * Connects a camera's node map to its port and finds out, during construction, which features
 * belong to chunk data. The names are collected by walking down from the chunk category through
 * nested categories; if that yields nothing, the search starts again from a parent category of the
 * ChunkWidth node. Both ways fill the same name set, and the fallback also replaces the stored
 * category name. CreateChunkInfoFeatures() later unrolls the category that this search settled on.
 */
#include "genicam/GenICamAdapterGEVDevice.h"

#include "genicam/GenICamHelpers.h"

namespace kq {
namespace {

constexpr const char* kPopulateFunction = "kq::GenICamAdapterGEVDevice::PopulateChunkFeatureIgnoreLists";

}  // namespace

GenICamAdapterGEVDevice::GenICamAdapterGEVDevice(std::string_view description, const LogMsgWriter& logger,
                                                 GenApi::IPort& port, std::optional<std::endian> deviceOrder)
    : GenICamAdapter(description, logger) {
    // Set before the port is connected, so that nothing is read through the port in another order.
    // Without a value the node map keeps its own.
    if (deviceOrder) {
        NodeMap().SetDeviceByteOrder(*deviceOrder);
    }
    NodeMap().Connect(&port);
    PopulateChunkFeatureIgnoreLists();
}

void GenICamAdapterGEVDevice::PopulateChunkFeatureIgnoreLists() {
    CollectChunkFeatures(GetNodeWithAliases(m_chunkCategory));
    // Also true if the category exists but holds nothing except chunk controls, for example only
    // ChunkModeActive and ChunkSelector.
    if (m_chunkInfoFeatures.empty()) {
        FindChunkCategoryByWidth();
    }
    std::string names;
    for (const std::string& name : m_chunkInfoFeatures) {
        names += (names.empty() ? "" : ", ") + name;
    }
    if (!names.empty()) {
        Logger().logInfo("%s: Detected chunk info features: %s.\n", kPopulateFunction, names.c_str());
    }
}

void GenICamAdapterGEVDevice::CollectChunkFeatures(GenApi::CCategoryPtr pCategory) {
    if (!pCategory) {
        return;
    }
    for (GenApi::IValue* pFeature : pCategory->GetFeatures()) {
        const std::string name = pFeature->GetName();
        // insert().second is false for a name already collected, so a category that can be reached
        // twice is walked once and a cycle ends. A control is skipped together with everything
        // below it. For a plain feature the recursive call gets a null category pointer and
        // returns at once.
        if (!m_chunkControls.contains(name) && m_chunkInfoFeatures.insert(name).second) {
            CollectChunkFeatures(pFeature);
        }
    }
}

void GenICamAdapterGEVDevice::FindChunkCategoryByWidth() {
    const GenApi::CIntegerPtr pWidth = NodeMap().GetNode("ChunkWidth");
    if (!pWidth) {
        return;
    }
    GenApi::CCategoryPtr pCategory;
    // All parents are logged, but the first one that is a category wins: assigning any other kind
    // of node leaves the pointer null, and the next parent is tried.
    for (int index = 0; GenApi::INode * pParent : pWidth->GetParents()) {
        Logger().logInfo("%s: ChunkWidth parent[%d]: %s.\n", kPopulateFunction, index++, pParent->GetName().c_str());
        if (!pCategory) {
            pCategory = pParent;
        }
    }
    if (pCategory) {
        Logger().logInfo(
            "%s: This device uses a category name for chunk features, which is not compliant with SFNC 1.5 or higher: "
            "%s(should be %s).\n",
            kPopulateFunction, pCategory->GetName().c_str(), m_chunkCategory.c_str());
        // Changed only after the message, which still needs the expected name.
        // CreateChunkInfoFeatures() depends on the new one.
        m_chunkCategory = pCategory->GetName();
        CollectChunkFeatures(pCategory);
    }
}

ComponentRef GenICamAdapterGEVDevice::CreateChunkInfoFeatures(ComponentRef parent, IntOrEnum position) {
    constexpr const char* kFunction = "kq::GenICamAdapterGEVDevice::CreateChunkInfoFeatures";
    try {
        return CreateListFromCategoryUnrolled(parent, m_chunkCategory,
                                              {.name = "ChunkData", .position = position, .ignored = m_chunkControls});
    } catch (const Ekq& e) {
        Logger().logError("%s: ERROR: %s(%d)\n", kFunction, e.what(), e.Code());
    } catch (const GenICam::GenericException& e) {
        LogGenICamException(e, kFunction, Logger());
    }
    return {};
}

}  // namespace kq
