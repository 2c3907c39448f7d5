#pragma once

#include "kqcamsim/engine/Registers.h"

namespace kq::sim {

constexpr std::uint32_t kTicksPerSecond = 1'000'000'000;
constexpr std::uint32_t kSmallestPacket = 576;

/// Defines the registers that every GigE Vision device has, under their standard feature names, as they are at
/// power-up. The identity in `config` is complete.
void DefineBootstrap(RegisterFile& registers, const CameraConfig& config, std::uint32_t streamChannels);

}  // namespace kq::sim
