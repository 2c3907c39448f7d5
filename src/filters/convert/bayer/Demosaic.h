#pragma once

#include <cstdint>

#include "filters/convert/bayer/BayerConversionParams.h"
#include "primitives/Channels.h"

/// The demosaic kernels. They keep no state, spread their rows over threads and report nothing.
/// T, the type of the output samples, is std::uint8_t or std::uint16_t.
namespace kq {

/// A region of a Bayer image, at least 2 x 2 pixels.
struct Mosaic {
    const std::uint8_t* data = nullptr;
    int pitch = 0;
    prim::Size size;
    int bitDepth = 8;  ///< samples deeper than 8 bits lie in 16-bit words
    int parity = 0;    ///< how row 0 begins: 0 green-red, 1 red-green, 2 blue-green, 3 green-blue

    /// The first column of row y that is not green.
    int FirstColorColumn(int y) const { return (parity ^ (parity >> 1) ^ y ^ 1) & 1; }

    /// The colour that row y holds besides green.
    BayerColor RowColor(int y) const { return ((parity >> 1) ^ y) & 1 ? bcBlue : bcRed; }
};

/// Where a kernel writes. A mosaic of another bit depth is shifted to this one as it is read.
template <class T>
struct DemosaicTarget {
    prim::Channels<T> channels;  ///< red, green and blue, unless the kernel says otherwise
    int bitDepth = 8;
};

/// Interpolates bilinearly, and smooths the green sites with their diagonal neighbours. Every result passes through the
/// tables, if there are any; they must have been built for the target's depth.
template <class T>
void DemosaicLinear(const Mosaic& mosaic, const DemosaicTarget<T>& target,
                    const PerColor<std::vector<std::uint16_t>>* gainTables = nullptr);

/// One channel: the mean of DemosaicLinear()'s three colours, taking every mosaic to begin with green.
void DemosaicGrey(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target);

/// Estimates green along the weaker gradient, and red and blue from their differences to green. Below 6 x 4 pixels it
/// is DemosaicLinear().
template <class T>
void DemosaicEdgeSensing(const Mosaic& mosaic, const DemosaicTarget<T>& target);

/// Makes one row from every two: each column gives two colours and borrows the third. Gains act in steps of 1/32.
template <class T>
void DemosaicLinearPacked(const Mosaic& mosaic, const DemosaicTarget<T>& target, const PerColor<double>& gains);

/// Makes one row from every two: a pixel for each 2 x 2 cell, and the mean between. Gains act in steps of 1/32.
template <class T>
void DemosaicPackedInterpolation(const Mosaic& mosaic, const DemosaicTarget<T>& target, const PerColor<double>& gains);

/// One channel: sorts the samples into quadrants. Red is top left and blue top right, each above its rows' green.
/// At odd sizes the quadrants overlap, and the sample that comes last in the mosaic stays.
template <class T>
void BayerRawToPlanes(const Mosaic& mosaic, const DemosaicTarget<T>& target);

// The fixed-point kernels, which have the gains folded into their weights.

constexpr int kFixedPointMinimumWidth = 6;

/// One channel: the luma.
void BayerToMono8_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target,
                             const PerColor<double>& gains);

void BayerToRGBx888Packed_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target,
                                     const PerColor<double>& gains);

/// Two channels: the luma, and each pixel's own U in even columns and V in odd ones.
void BayerToYUV422Packed_FixedPoint(const Mosaic& mosaic, const DemosaicTarget<std::uint8_t>& target,
                                    const PerColor<double>& gains, double uWeight, double vWeight);

}  // namespace kq
