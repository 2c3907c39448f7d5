#pragma once

#include "kqcamsim/engine/Registers.h"
#include "kqcamsim/models/Model.h"

namespace kq::sim {

/// A camera's GenICam description and the registers that it promises, both made from the same fragments.
/// README.md tells how a fragment is written.
struct Description {
    struct Register {
        Feature feature;
        double initialValue = 0;
    };

    std::string xml;
    std::vector<Register> registers;
    /// By name. The address of each is the id of the chunk that holds it.
    std::map<std::string, Feature> chunks;
    /// The ids of the events, by the names of their ports without "Event" and "Port".
    std::map<std::string, std::uint16_t> events;
};

/// Throws std::invalid_argument for a fragment that is missing or malformed.
Description Describe(const ModelTraits& model, const CameraConfig& config);

}  // namespace kq::sim
