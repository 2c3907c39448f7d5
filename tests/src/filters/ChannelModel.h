#pragma once

#include <array>

#include "src/filters/WorkerTest.h"

namespace kq::test {

/// Where the samples of one channel lie in an image's bytes, worked out without the code under test.
struct ChannelView {
    Bytes* bytes;
    int first;  ///< in bytes, as are the two pitches
    int pixelPitch;
    int linePitch;
    int sampleBytes;
    prim::Size size;

    int Get(int x, int y) const;
    void Set(int x, int y, int value) const;
};

/// Grey; red, green and blue; or Y, U and V, of an image that lies in `bytes` as `layout` says. At an odd width packed
/// 4:2:2 has one U more than V.
std::vector<ChannelView> ChannelsOf(const CImageLayout2D& layout, Bytes& bytes);

/// Calls check(image) with an image of noise for each of the worker's formats and each awkward size, on padded lines,
/// for every variant of the pixel loops.
void ForEachImage(const CFltBase& worker, const std::function<void(TestImage&)>& check);

}  // namespace kq::test
