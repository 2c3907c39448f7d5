#pragma once

#include <cstdint>
#include <span>

namespace kq::prim {

/// Replaces each sample of a row by its entry in the table.
void LookUpRow(std::span<const std::uint8_t, 256> table, std::uint8_t* samples, int count);

/// A sample beyond the table, which must not be empty, takes the last entry.
void LookUpRow(std::span<const std::uint16_t> table, std::uint16_t* samples, int count);

}  // namespace kq::prim
