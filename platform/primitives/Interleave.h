#pragma once

#include <array>

/// Moves samples between one row of packed pixels and a row for each sample position. `step`, the samples in a pixel,
/// is 2, 3 or 4; T is std::uint8_t or std::uint16_t.
namespace kq::prim {

constexpr int kMaxChannels = 4;

template <class T>
using ChannelRows = std::array<T*, kMaxChannels>;

template <class T>
void SplitRow(const T* packed, int step, const ChannelRows<T>& rows, int count);

/// The samples at a position whose row is null are left alone.
template <class T>
void MergeRow(const ChannelRows<T>& rows, int step, T* packed, int count);

}  // namespace kq::prim
