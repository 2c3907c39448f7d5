#pragma once

#include <bit>
#include <optional>

#include "genicam/GenICamAdapter.h"

namespace kq {

/// The adapter of a camera. It knows the standard's older category names, keeps the features that the driver operates
/// itself from clients, and finds the features that come with each image as chunk data.
class GenICamAdapterGEVDevice final : public GenICamAdapter {
public:
    /// `deviceOrder` is the byte order that the camera reports for its registers, where it could be read.
    GenICamAdapterGEVDevice(std::string_view description, const LogMsgWriter& logger, GenApi::IPort& port,
                            std::optional<std::endian> deviceOrder = std::nullopt);

    /// The chunk features that describe an image, as opposed to those that configure chunks.
    const FeatureNameSet& GetChunkInfoFeatures() const { return m_chunkInfoFeatures; }
    /// The unrolled list "ChunkData" of those features; no component when there are none, or after a logged failure.
    ComponentRef CreateChunkInfoFeatures(ComponentRef parent, IntOrEnum position);

private:
    const FeatureNameSet& GetInternalFeatureSet() const override { return m_internalFeatures; }
    std::span<const StandardCategory> GetCategoryTable() const override { return StandardCategories(); }

    void PopulateChunkFeatureIgnoreLists();
    void CollectChunkFeatures(GenApi::CCategoryPtr pCategory);
    void FindChunkCategoryByWidth();

    const FeatureNameSet m_internalFeatures = {"AcquisitionStart", "AcquisitionStop", "GevCCP", "TLParamsLocked"};
    const FeatureNameSet m_chunkControls = {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkImage"};
    std::string m_chunkCategory = "ChunkDataControl";
    FeatureNameSet m_chunkInfoFeatures;
};

}  // namespace kq
